#include "apply/shared.h"

#include <string_view>

#include "pc/dos.h"

void WriteDecimal(unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 10);
  char text[10];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  dos::crt::Write(std::string_view(text, static_cast<size_t>(n)));
}
