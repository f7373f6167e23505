// The text-mode picture: 80 cells of 9 dots a scan line, 400 scan lines.
#include <array>

#include "pc/vga.h"

namespace pc {
namespace {

constexpr int kColumns = 80, kDots = 9;

uint32_t Expand6(uint8_t c) { return static_cast<uint32_t>((c * 255 + 31) / 63); }

// bit k of a glyph row byte, leftmost first, as an all-ones or all-zero mask.
constexpr auto kBitMasks = [] {
  std::array<std::array<uint32_t, 8>, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k) t[static_cast<size_t>(b)][static_cast<size_t>(k)] = (b >> (7 - k) & 1) ? 0xFFFFFFFFu : 0u;
  return t;
}();

}  // namespace

uint32_t Vga::ColourOf(int nibble) const {
  const uint8_t mode = attr_[0x10], select = attr_[0x14];
  uint32_t index = attr_[static_cast<size_t>(nibble & attr_[0x12] & 0x0F)] & 0x3F;
  if (mode & 0x80) index = (index & 0x0F) | (select & 0x03u) << 4;  // AR14 bits 0-1 replace palette bits 4-5
  index |= (select & 0x0Cu) << 4;                                  // AR14 bits 2-3 are DAC index bits 6-7
  index &= dacMask_;
  const uint8_t* rgb = &dac_[index * 3];
  return Expand6(rgb[0]) << 16 | Expand6(rgb[1]) << 8 | Expand6(rgb[2]);
}

CellColours Vga::ColoursOf(uint8_t attr) const {
  return CellColours{ColourOf(ForegroundNibble(attr)), ColourOf(BackgroundNibble(attr)), Blinks(attr)};
}

void Vga::Render(const ScanOut& scan, std::vector<uint32_t>& pixels) const {
  pixels.resize(static_cast<size_t>(kWidth) * kHeight);

  // Per frame: every attribute byte's two colours, with blink already applied.
  std::array<uint32_t, 16> colour{};
  for (int n = 0; n < 16; ++n) colour[static_cast<size_t>(n)] = ColourOf(n);
  const bool textShown = TextPhaseOn(scan.frame);
  std::array<uint32_t, 256> fgOf{}, bgOf{}, cursorOf{};
  for (int a = 0; a < 256; ++a) {
    const size_t i = static_cast<size_t>(a);
    const auto attr = static_cast<uint8_t>(a);
    bgOf[i] = colour[static_cast<size_t>(BackgroundNibble(attr))];
    cursorOf[i] = colour[static_cast<size_t>(ForegroundNibble(attr))];
    fgOf[i] = Blinks(attr) && !textShown ? bgOf[i] : cursorOf[i];
  }
  const bool lineGraphics = LineGraphics();

  const int cursorFirst = CursorStart(), cursorLast = CursorEnd();
  const bool cursorShown = !CursorOff() && CursorPhaseOn(scan.frame);
  const uint16_t cursorAt = static_cast<uint16_t>(CursorLocation() & kCellMask);

  uint32_t* out = pixels.data();
  for (const ScanLine& line : scan.lines) {
    const uint8_t* glyphRows = font_.data() + line.rowScan;  // block 0, this scan line of each slot
    const bool cursorLine = cursorShown && line.rowScan >= cursorFirst && line.rowScan <= cursorLast;
    for (int x = 0; x < kColumns; ++x, out += kDots) {
      const uint16_t cell = static_cast<uint16_t>((line.address + x) & kCellMask);
      const uint8_t ch = text_[cell * 2u], attr = text_[cell * 2u + 1];
      const uint32_t bg = bgOf[attr];
      if (cursorLine && cell == cursorAt) {
        const uint32_t c = cursorOf[attr];
        for (int k = 0; k < kDots; ++k) out[k] = c;
        continue;
      }
      const uint32_t diff = fgOf[attr] ^ bg;
      const uint8_t bits = glyphRows[ch * 32u];
      const auto& mask = kBitMasks[bits];
      for (int k = 0; k < 8; ++k) out[k] = bg ^ (diff & mask[static_cast<size_t>(k)]);
      out[8] = lineGraphics && (ch & 0xE0) == 0xC0 ? out[7] : bg;
    }
  }
}

}  // namespace pc
