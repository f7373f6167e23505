// The viewer as far as the menu needs it: it shows its screen and returns on Esc. Its
// full key loop comes with the viewer itself.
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

void RunInfoViewer(int16_t) {
  FadeIn(PaletteBuffer);
  WaitForEsc();
  FadeOut(PaletteBuffer);
  ResetDisplayStart();
}
