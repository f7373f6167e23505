// The text-mode picture: 80 cells of 9 dots a scan line, 400 scan lines.
#include <algorithm>
#include <array>
#include <cstring>

#include "pc/vga.h"

namespace pc {
namespace {

constexpr int kColumns = kTextCols, kDots = 9;
constexpr size_t kGlyphBytes = 256 * 32;  // character generator block 0

uint32_t Expand6(uint8_t c) { return static_cast<uint32_t>((c * 255 + 31) / 63); }

// bit k of a glyph row byte, leftmost first, as an all-ones or all-zero mask.
constexpr auto kBitMasks = [] {
  std::array<std::array<uint32_t, 8>, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k) t[static_cast<size_t>(b)][static_cast<size_t>(k)] = (b >> (7 - k) & 1) ? 0xFFFFFFFFu : 0u;
  return t;
}();

// What a frame draws every cell with: each attribute byte's colours (blink applied), the
// 9th dot rule and the cursor.
struct Look {
  std::array<uint32_t, 16> colour;
  std::array<uint32_t, 256> fg, bg, cursor;
  bool blinkEnabled, lineGraphics, textShown, cursorShown;
  int cursorFirst, cursorLast;
  uint16_t cursorAt;
};

Look LookOf(const Vga& vga, uint64_t frame) {
  Look look;
  for (int n = 0; n < 16; ++n) look.colour[static_cast<size_t>(n)] = vga.ColourOf(n);
  look.textShown = Vga::TextPhaseOn(frame);
  for (int a = 0; a < 256; ++a) {
    const size_t i = static_cast<size_t>(a);
    const auto attr = static_cast<uint8_t>(a);
    look.bg[i] = look.colour[static_cast<size_t>(vga.BackgroundNibble(attr))];
    look.cursor[i] = look.colour[static_cast<size_t>(Vga::ForegroundNibble(attr))];
    look.fg[i] = CellColours{look.cursor[i], look.bg[i], vga.Blinks(attr)}.Foreground(look.textShown);
  }
  look.blinkEnabled = vga.BlinkEnabled();
  look.lineGraphics = vga.LineGraphics();
  look.cursorShown = !vga.CursorOff() && Vga::CursorPhaseOn(frame);
  look.cursorFirst = vga.CursorStart();
  look.cursorLast = vga.CursorEnd();
  look.cursorAt = static_cast<uint16_t>(vga.CursorLocation() & Vga::kCellMask);
  return look;
}

// The 80 cells a scan line shows from address on: in place in video memory, or gathered into
// spare across the wrap at the window's end.
const Cell* CellsAt(const uint8_t* text, uint16_t address, std::array<Cell, kColumns>& spare) {
  static_assert(sizeof(Cell) == 2 && alignof(Cell) == 1);
  const size_t before = Vga::kCellMask + 1u - address;
  if (before >= kColumns) return reinterpret_cast<const Cell*>(text + 2u * address);
  std::memcpy(spare.data(), text + 2u * address, 2 * before);
  std::memcpy(spare.data() + before, text, 2 * (kColumns - before));
  return spare.data();
}

// The column a scan line draws the cursor block in, or -1.
int CursorColumn(const Look& look, const ScanLine& line) {
  if (!look.cursorShown || line.rowScan < look.cursorFirst || line.rowScan > look.cursorLast) return -1;
  const int column = (look.cursorAt - line.address) & Vga::kCellMask;
  return column < kColumns ? column : -1;
}

void DrawLine(const Look& look, const uint8_t* font, const Cell* cells, int rowScan, int cursorColumn, uint32_t* out) {
  const uint8_t* glyphRows = font + rowScan;  // block 0, this scan line of each slot
  for (int x = 0; x < kColumns; ++x, out += kDots) {
    const Cell cell = cells[x];
    const uint32_t bg = look.bg[cell.attr];
    if (x == cursorColumn) {
      std::fill_n(out, kDots, look.cursor[cell.attr]);
      continue;
    }
    const uint32_t diff = look.fg[cell.attr] ^ bg;
    const auto& mask = kBitMasks[glyphRows[cell.ch * 32u]];
    for (int k = 0; k < 8; ++k) out[k] = bg ^ (diff & mask[static_cast<size_t>(k)]);
    out[8] = look.lineGraphics && (cell.ch & 0xE0) == 0xC0 ? out[7] : bg;
  }
}

}  // namespace

uint32_t Vga::ColourOf(int nibble) const {
  uint32_t index = PaletteRegister(nibble & ColourPlanes());
  if (PaletteBits54Select()) index = (index & 0x0F) | static_cast<uint32_t>(ColourSelect54()) << 4;
  index |= static_cast<uint32_t>(ColourSelect76()) << 6;
  index &= dacMask_;
  const uint8_t* rgb = &dac_[index * 3];
  return Expand6(rgb[0]) << 16 | Expand6(rgb[1]) << 8 | Expand6(rgb[2]);
}

CellColours Vga::ColoursOf(uint8_t attr) const {
  return CellColours{ColourOf(ForegroundNibble(attr)), ColourOf(BackgroundNibble(attr)), Blinks(attr)};
}

void Vga::Render(const ScanOut& scan, std::vector<uint32_t>& pixels) const {
  pixels.resize(static_cast<size_t>(kWidth) * kHeight);
  const Look look = LookOf(*this, scan.frame);
  std::array<Cell, kColumns> spare;
  uint32_t* out = pixels.data();
  for (const ScanLine& line : scan.lines) {
    DrawLine(look, font_.data(), CellsAt(text_.data(), line.address, spare), line.rowScan, CursorColumn(look, line), out);
    out += kWidth;
  }
}

LineSpan Vga::Render(const ScanOut& scan, Picture& picture) const {
  Picture& p = picture;
  const Look look = LookOf(*this, scan.frame);
  const bool all = !p.drawn_ || look.blinkEnabled != p.blinkEnabled_ || look.lineGraphics != p.lineGraphics_;
  if (all) p.pixels_.resize(static_cast<size_t>(kWidth) * kHeight);
  uint16_t recoloured = 0;
  for (int n = 0; n < 16; ++n) {
    if (look.colour[static_cast<size_t>(n)] != p.colours_[static_cast<size_t>(n)]) recoloured |= static_cast<uint16_t>(1u << n);
  }
  const bool phaseTurned = look.textShown != p.textShown_;
  // Bit r of reglyphed[ch]: glyph line r of character ch differs from the one drawn.
  std::array<uint32_t, 256> reglyphed{};
  const bool fontChanged = !all && !std::equal(p.glyphs_.begin(), p.glyphs_.end(), font_.begin());
  if (fontChanged) {
    for (size_t i = 0; i < kGlyphBytes; ++i) {
      if (font_[i] != p.glyphs_[i]) reglyphed[i / 32] |= 1u << (i % 32);
    }
  }

  LineSpan span{kHeight, 0};
  std::array<Cell, kColumns> spare;
  for (int y = 0; y < kHeight; ++y) {
    const ScanLine& line = scan.lines[static_cast<size_t>(y)];
    Picture::Line& was = p.lines_[static_cast<size_t>(y)];
    const Cell* cells = CellsAt(text_.data(), line.address, spare);
    const int cursorColumn = CursorColumn(look, line);
    bool redraw = all || line.rowScan != was.rowScan || cursorColumn != was.cursorColumn || (was.nibbles & recoloured) != 0 ||
                  (phaseTurned && was.blinks) || std::memcmp(cells, was.cells.data(), sizeof was.cells) != 0;
    for (int x = 0; !redraw && fontChanged && x < kColumns; ++x) {
      redraw = (reglyphed[cells[x].ch] >> line.rowScan & 1) != 0;
    }
    if (!redraw) continue;
    DrawLine(look, font_.data(), cells, line.rowScan, cursorColumn, p.pixels_.data() + y * kWidth);
    was.rowScan = line.rowScan;
    std::copy_n(cells, kColumns, was.cells.begin());
    was.cursorColumn = cursorColumn;
    was.nibbles = 0;
    was.blinks = false;
    for (const Cell& c : was.cells) {
      was.nibbles |= static_cast<uint16_t>(1u << ForegroundNibble(c.attr) | 1u << BackgroundNibble(c.attr));
      was.blinks = was.blinks || Blinks(c.attr);
    }
    span.first = std::min(span.first, y);
    span.end = y + 1;
  }
  if (all || fontChanged) p.glyphs_.assign(font_.begin(), font_.begin() + kGlyphBytes);
  p.colours_ = look.colour;
  p.blinkEnabled_ = look.blinkEnabled;
  p.lineGraphics_ = look.lineGraphics;
  p.textShown_ = look.textShown;
  p.drawn_ = true;
  return span.Empty() ? LineSpan{} : span;
}

}  // namespace pc
