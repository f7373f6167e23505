#include "apply/display/palette.h"

#include "apply/display/vga_ports.h"
#include "pc/dos.h"

using dos::InPortB;
using dos::OutPortB;

uint8_t FadeBuffer[kPaletteSize];
uint8_t BlackPalette[kPaletteSize];
uint16_t CursorShape = 0;

void PaletteInit() {
  for (uint8_t& b : BlackPalette) b = 0;
}

void ReadPalette(uint8_t* buffer) {
  OutPortB(kDacReadIndex, 0);
  for (int i = 0; i < kPaletteSize; ++i) buffer[i] = InPortB(kDacData);
}

// Each half goes out as one run of 384 writes started inside a vertical retrace.
void WritePalette(const uint8_t* buffer) {
  OutPortB(kDacWriteIndex, 0);
  WaitRetraceLevel();
  for (int i = 0; i < kPaletteSize / 2; ++i) OutPortB(kDacData, buffer[i]);
  WaitRetraceLevel();
  for (int i = kPaletteSize / 2; i < kPaletteSize; ++i) OutPortB(kDacData, buffer[i]);
}

static void WriteScaled(const uint8_t* palette, unsigned step) {
  for (int c = 0; c < kPaletteSize; ++c)
    FadeBuffer[c] = static_cast<uint8_t>((static_cast<unsigned>(palette[c]) * step) >> 5);
  WritePalette(FadeBuffer);
}

void FadeIn(const uint8_t* palette) {
  for (unsigned i = 0; i <= 32; ++i) WriteScaled(palette, i);
}

void FadeOut(const uint8_t* palette) {
  for (int i = 32; i >= 0; --i) WriteScaled(palette, static_cast<unsigned>(i));
}

void SetBlackPalette() { WritePalette(BlackPalette); }

void LoadFont(const uint8_t* table) {
  dos::Registers r;
  r.ax = 0x1100;
  r.bx = dos::Word(16, 0);  // 16 bytes a character, block 0
  r.cx = 256;
  r.dx = 0;
  r.esBp = table;
  dos::Intr(0x10, r);
}

void HideCursor() {
  dos::Registers r;
  r.ax = 0x0300;
  r.bx = 0;
  dos::Intr(0x10, r);
  CursorShape = r.cx;
  dos::Registers hide;
  hide.ax = 0x0100;
  hide.cx = 0xFFFF;  // start line with bit 5 set: cursor off
  dos::Intr(0x10, hide);
}

void RestoreCursor() {
  dos::Registers r;
  r.ax = 0x0100;
  r.cx = CursorShape;
  dos::Intr(0x10, r);
}
