// The CRT controller's scan-out in text mode: which memory cell and glyph line each of the
// 400 scan lines shows, and the text rows and cursor a text view takes from it.
#include "pc/vga.h"

namespace pc {
namespace {

constexpr int kRowHeight = 16;  // scan lines of one row of a text view

// A text view row shows the memory row on its first scan line: the rows move when the
// start address does, while the preset row scan moves only the picture, by part of a row.
size_t RowLine(int r) { return static_cast<size_t>(r * kRowHeight); }

}  // namespace

ScanOut Vga::Scan() const {
  ScanOut scan;
  scan.frame = frames_;
  const int maxScan = CharacterHeight() - 1;
  const int lineCompare = LineCompare();
  const auto rowCells = static_cast<uint16_t>(RowCells());
  uint16_t rowAddress = latchedStart_;
  int rowScan = latchedPresetRowScan_;
  for (int y = 0; y < VgaTiming::kVisibleLines; ++y) {
    scan.lines[static_cast<size_t>(y)] = {static_cast<uint16_t>(rowAddress & kCellMask), static_cast<uint8_t>(rowScan)};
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
  return scan;
}

TextScreen Vga::Cells(const ScanOut& scan) const {
  TextScreen cells{};
  for (int r = 0; r < kTextRows; ++r) {
    const uint16_t first = scan.lines[RowLine(r)].address;
    for (int c = 0; c < kTextCols; ++c) {
      const size_t cell = (first + c) & kCellMask;
      cells[static_cast<size_t>(r * kTextCols + c)] = Cell{text_[2 * cell], text_[2 * cell + 1]};
    }
  }
  return cells;
}

std::optional<CursorPos> Vga::Cursor(const ScanOut& scan) const {
  if (CursorOff()) return std::nullopt;
  const uint16_t at = CursorLocation() & kCellMask;
  for (int r = 0; r < kTextRows; ++r) {
    const uint16_t first = scan.lines[RowLine(r)].address;
    const int col = (at - first) & kCellMask;
    if (col < kTextCols) return CursorPos{r, col};
  }
  return std::nullopt;
}

}  // namespace pc
