// The adapter's ROM font: 256 code page 437 glyphs of 16 scan lines, bit 7 leftmost.
// Generated at build time from the system's console font.
#pragma once
#include <cstdint>

namespace pc {

extern const uint8_t kRomFont8x16[4096];

}  // namespace pc
