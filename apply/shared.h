// What the program's parts share: the working palette, decimal output, and the two colours of
// the status row's indicators.
#pragma once
#include <cstdint>

#include "apply/display/palette.h"

// The working palette: the flow owns and edits it; the viewer and the form fade it in and out.
extern uint8_t PaletteBuffer[kPaletteSize];

// Writes the value in decimal, no leading zeros or blanks.
void WriteDecimal(unsigned value);

// The status row's indicators (its arrows, the letters of "ESC", the level meter's cells):
// light cyan on blue at rest, bright cyan on blue lit.
constexpr uint8_t kIndicatorRest = 19, kIndicatorLit = 27;
