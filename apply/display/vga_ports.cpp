#include "apply/display/vga_ports.h"

#include "pc/dos.h"

using dos::InPortB;

// The index goes alone to the index port; the data port is then read and written back.
void SetCrtcBit(uint8_t index, uint8_t bit, bool on) {
  dos::OutPortB(kCrtcIndex, index);
  uint8_t v = InPortB(kCrtcData);
  v = static_cast<uint8_t>(on ? (v | bit) : (v & ~bit));
  dos::OutPortB(kCrtcData, v);
}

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
