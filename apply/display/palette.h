// DAC palette reads, writes and fades; the font load; the cursor. (The display start's reset
// is among the CRT controller's writes, in crtc.h.)
#pragma once
#include <cstdint>

constexpr int kPaletteSize = 768;

extern uint8_t FadeBuffer[kPaletteSize];
extern uint8_t BlackPalette[kPaletteSize];
extern uint16_t CursorShape;

void PaletteInit();  // start-up step: fills BlackPalette
void ReadPalette(uint8_t* buffer);
void WritePalette(const uint8_t* buffer);
void FadeIn(const uint8_t* palette);
void FadeOut(const uint8_t* palette);
void SetBlackPalette();
void LoadFont(const uint8_t* table);
void HideCursor();
void RestoreCursor();
