#include "apply/display/crtc.h"

#include "apply/display/vga_ports.h"
#include "pc/dos.h"

using dos::InPortB;
using dos::OutPortB;
using dos::OutPortW;

ScrollStateRecord ScrollState;

// Read-modify-write of one register: `bit` set when on, cleared otherwise. The index goes
// alone to the index port; the data port is then read and written back.
static void SetCrtcBit(uint8_t index, uint8_t bit, bool on) {
  OutPortB(kCrtcIndex, index);
  uint8_t v = InPortB(kCrtcData);
  v = static_cast<uint8_t>(on ? (v | bit) : (v & ~bit));
  OutPortB(kCrtcData, v);
}

// A line compare value's bits 8 and 9 stand in Overflow bit 4 and Maximum Scan Line bit 6.
static void WriteLineCompareBit8(uint16_t value) { SetCrtcBit(kCrtcOverflow, 0x10, (value & 0x100) != 0); }
static void WriteLineCompareBit9(uint16_t value) { SetCrtcBit(kCrtcMaxScanLine, 0x40, (value & 0x200) != 0); }

void SetStartAddress(uint16_t address) {
  OutPortB(kCrtcIndex, kCrtcStartLow);
  OutPortB(kCrtcData, dos::Lo(address));
  OutPortB(kCrtcIndex, kCrtcStartHigh);
  OutPortB(kCrtcData, dos::Hi(address));
}

void SetLineCompare(uint16_t value) {
  WaitRetraceStart();
  WriteLineCompareBit9(value);
  OutPortB(kCrtcIndex, kCrtcLineCompare);
  OutPortB(kCrtcData, dos::Lo(value));
  WriteLineCompareBit8(value);
}

void ResetDisplayStart() {
  SetStartAddress(0);
  SetLineCompare(511);
}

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
  WriteLineCompareBit8(ScrollState.lineCompare);
  WriteLineCompareBit9(ScrollState.lineCompare);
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
