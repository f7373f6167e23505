#include "apply/display/vga_ports.h"

#include "pc/dos.h"

using dos::InPortB;

void WaitRetraceLevel() {
  while ((InPortB(kInputStatus1) & kStatusRetrace) == 0) {
  }
}

void WaitRetraceStart() {
  while ((InPortB(kInputStatus1) & kStatusRetrace) != 0) {
  }
  WaitRetraceLevel();
}

void WaitFrameStart() {
  WaitRetraceLevel();
  while ((InPortB(kInputStatus1) & kStatusBlank) != 0) {
  }
}
