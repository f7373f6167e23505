// The text-mode picture: 80 cells of 9 dots a scan line, 400 scan lines.
#include <array>

#include "pc/vga.h"

namespace pc {
namespace {

constexpr int kColumns = 80, kDots = 9;
constexpr uint16_t kCellMask = 0x3FFF;  // the 32 KB window holds 16384 cells; addresses wrap there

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

void Vga::Render(std::vector<uint32_t>& pixels) {
  pixels.resize(static_cast<size_t>(kWidth) * kHeight);

  // Per frame: every attribute byte's two colours, with blink already applied.
  std::array<uint32_t, 16> colour{};
  for (int n = 0; n < 16; ++n) colour[static_cast<size_t>(n)] = ColourOf(n);
  const bool blinkMode = attr_[0x10] & 0x08;
  const bool blinkHidden = frames_ & 16;  // 16 frames shown, 16 hidden
  std::array<uint32_t, 256> fgOf{}, bgOf{}, cursorOf{};
  for (int a = 0; a < 256; ++a) {
    const size_t i = static_cast<size_t>(a);
    const int bgNibble = blinkMode ? (a >> 4 & 7) : (a >> 4);
    bgOf[i] = colour[static_cast<size_t>(bgNibble)];
    cursorOf[i] = colour[static_cast<size_t>(a & 15)];
    fgOf[i] = blinkMode && (a & 0x80) && blinkHidden ? bgOf[i] : cursorOf[i];
  }
  const bool lineGraphics = attr_[0x10] & 0x04;

  const int maxScan = crtc_[0x09] & 0x1F;
  const uint16_t rowCells = static_cast<uint16_t>(crtc_[0x13] * 2);
  const int lineCompare = crtc_[0x18] | (crtc_[0x07] & 0x10) << 4 | (crtc_[0x09] & 0x40) << 3;
  const int cursorFirst = crtc_[0x0A] & 0x1F, cursorLast = crtc_[0x0B] & 0x1F;
  const bool cursorShown = !(crtc_[0x0A] & 0x20) && !(frames_ & 8);  // 8 frames on, 8 off
  const uint16_t cursorAt = static_cast<uint16_t>((crtc_[0x0E] << 8 | crtc_[0x0F]) & kCellMask);

  uint16_t rowAddress = latchedStart_;
  int rowScan = latchedPresetRowScan_;
  uint32_t* out = pixels.data();
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* glyphRows = font_.data() + rowScan;  // block 0, this scan line of each slot
    const bool cursorLine = cursorShown && rowScan >= cursorFirst && rowScan <= cursorLast;
    for (int x = 0; x < kColumns; ++x, out += kDots) {
      const uint16_t cell = static_cast<uint16_t>((rowAddress + x) & kCellMask);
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
    // The scan line after the compare value restarts the picture at cell 0, row scan 0.
    if (y == lineCompare) {
      rowAddress = 0;
      rowScan = 0;
    } else if (rowScan == maxScan) {
      rowScan = 0;
      rowAddress = static_cast<uint16_t>(rowAddress + rowCells);
    } else {
      rowScan = (rowScan + 1) & 0x1F;  // a preset past the character height counts on to 31
    }
  }
}

}  // namespace pc
