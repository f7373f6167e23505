#include <cstring>
#include <string>

#include "bbs/services/services.h"
#include "common/ascii.h"

namespace bbs {

// The host's case rule for names (user_names.h): a-z only; a code above 127 comes back as it is.
int16_t ToUpper(HostContext*, int16_t ch) {
  return (ch >= 0 && ch <= 0xFF) ? static_cast<int16_t>(static_cast<unsigned char>(ascii::Upper(static_cast<char>(ch)))) : ch;
}

int16_t ParseInt(HostContext*, const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint16_t v = 0;  // 16-bit, wrapping as the DOS routine does
  for (; *p >= '0' && *p <= '9'; ++p) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*p - '0'));
  if (negative) v = static_cast<uint16_t>(0u - v);
  return static_cast<int16_t>(v);
}

char* CopyString(HostContext* c, char* destination, const char* source) {
  if (destination && source) StoreText(c, destination, source, "HostCopyString");
  return destination;
}

char* AppendString(HostContext* c, char* destination, const char* source) {
  if (destination && source) {
    std::string text(destination);
    text += source;
    StoreText(c, destination, text, "HostAppendString");
  }
  return destination;
}

char* AppendChars(HostContext* c, char* destination, const char* source, uint16_t n) {
  if (destination && source) {
    std::string text(destination);
    text.append(source, strnlen(source, n));
    StoreText(c, destination, text, "HostAppendChars");
  }
  return destination;
}

uint16_t StringLength(HostContext*, const char* text) { return text ? static_cast<uint16_t>(std::strlen(text)) : 0; }

// Byte for byte: letter case counts, and codes above 127 are compared as the unsigned bytes they are.
int16_t CompareStrings(HostContext*, const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : 1;
  const int r = std::strcmp(a, b);
  return static_cast<int16_t>(r < 0 ? -1 : r > 0 ? 1 : 0);
}

}  // namespace bbs
