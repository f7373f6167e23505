#include "apply/display/crtc.h"

#include "apply/display/vga_ports.h"
#include "pc/dos.h"

using dos::InPortB;
using dos::OutPortB;
using dos::OutPortW;

ScrollStateRecord ScrollState;

void WaitBlank() {
  while ((InPortB(kInputStatus1) & 0x07) == 0) {
  }
  while ((InPortB(kInputStatus1) & kStatusRetrace) != 0) {
  }
}

void ScrollInit() {
  ScrollState.lineCompare = 400;
  ScrollState.startAddress = 0;
  ScrollState.scrollStep = 4;
  ScrollState.scrollSteps = 3;
  ScrollState.rowHeight = 16;
  ScrollState.rowWidth = 80;
}

// Index in the low byte, data in the high byte: one access.
static void WriteCrtc(uint8_t index, uint8_t value) { OutPortW(kCrtcIndex, dos::Word(value, index)); }

void ApplyStartAddress() {
  WriteCrtc(kCrtcStartHigh, dos::Hi(ScrollState.startAddress));
  WriteCrtc(kCrtcStartLow, dos::Lo(ScrollState.startAddress));
}

void ApplyLineCompare() {
  WriteCrtc(kCrtcLineCompare, dos::Lo(ScrollState.lineCompare));
  SetCrtcBit(kCrtcOverflow, 0x10, (ScrollState.lineCompare & 0x100) != 0);
  SetCrtcBit(kCrtcMaxScanLine, 0x40, (ScrollState.lineCompare & 0x200) != 0);
}

// Going up the start address moves first and the skipped lines shrink.
void ScrollRowUp() {
  ScrollState.startAddress = static_cast<uint16_t>(ScrollState.startAddress - ScrollState.rowWidth);
  WaitRetraceStart();
  ApplyStartAddress();
  int p = ScrollState.rowHeight;
  for (unsigned i = 0; i < ScrollState.scrollSteps; ++i) {
    WaitFrameStart();
    p -= ScrollState.scrollStep;
    WriteCrtc(kCrtcPresetRowScan, static_cast<uint8_t>(p));
  }
  WaitFrameStart();
  WriteCrtc(kCrtcPresetRowScan, 0);
}

// Going down the skipped lines grow first and the start address moves last.
void ScrollRowDown() {
  ScrollState.startAddress = static_cast<uint16_t>(ScrollState.startAddress + ScrollState.rowWidth);
  int p = 0;
  for (unsigned i = 0; i < ScrollState.scrollSteps; ++i) {
    WaitFrameStart();
    p += ScrollState.scrollStep;
    WriteCrtc(kCrtcPresetRowScan, static_cast<uint8_t>(p));
  }
  WaitRetraceStart();
  ApplyStartAddress();
  WaitFrameStart();
  WriteCrtc(kCrtcPresetRowScan, 0);
}
