// The form as far as the menu needs it: it shows its screen and returns on Esc. Its full
// key loop comes with the form itself.
#include "apply/screens.h"

#include "apply/display/palette.h"
#include "apply/flow.h"
#include "apply/resources/resources.h"
#include "pc/dos.h"

namespace {
void WaitForEsc() {
  while (dos::crt::ReadKey() != 27) {
  }
}
}  // namespace

// Each byte goes out as a 16-bit store with a zero high byte, so the byte after the
// image (row 23, column 0) ends up 0 too.
void DrawFormScreen() {
  uint8_t* video = dos::VideoMemory();
  for (int i = 0; i < static_cast<int>(sizeof FormScreen); ++i) {
    video[i] = FormScreen[i];
    video[i + 1] = 0;
  }
}

void RunApplicationForm() { WaitForEsc(); }
