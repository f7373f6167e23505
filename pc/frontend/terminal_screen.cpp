#include "pc/frontend/terminal_screen.h"

namespace pc {
namespace {

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

void AppendRgb(std::string& out, const char* which, uint32_t rgb) {
  out += which;
  out += std::to_string(rgb >> 16 & 0xFF) + ";" + std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

// Selects the colours, sending only the half that differs from what is selected.
void AppendColours(std::string& out, const std::optional<DrawnCell>& current, uint32_t fg, uint32_t bg) {
  const bool fgChanged = !current || current->fg != fg, bgChanged = !current || current->bg != bg;
  out += "\x1b[";
  if (fgChanged) AppendRgb(out, "38;2;", fg);
  if (fgChanged && bgChanged) out += ';';
  if (bgChanged) AppendRgb(out, "48;2;", bg);
  out += 'm';
}

}  // namespace

DrawnScreen Resolve(const Frame& frame) {
  const TextScreen cells = frame.Cells();
  const bool blinkVisible = frame.BlinkingTextShown();
  DrawnScreen out;
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellColours c = frame.Colours(cells[i].attr);
    out[i] = DrawnCell{cells[i].ch, (c.blink && !blinkVisible) ? c.bg : c.fg, c.bg};
  }
  return out;
}

void TerminalScreen::Invalidate() {
  valid_ = false;
  cursorKnown_ = false;
}

std::string TerminalScreen::Update(const DrawnScreen& screen, std::optional<CursorPos> cursor) {
  std::string out;
  int atRow = -1, atCol = -1;        // where the terminal's cursor is, when known
  std::optional<DrawnCell> colours;  // the colours last selected in this update
  for (int r = 0; r < kTextRows; ++r) {
    for (int c = 0; c < kTextCols; ++c) {
      const size_t i = static_cast<size_t>(r * kTextCols + c);
      const DrawnCell& cell = screen[i];
      if (valid_ && shown_[i] == cell) continue;
      if (atRow != r || atCol != c) AppendMove(out, r, c);
      if (!colours || colours->fg != cell.fg || colours->bg != cell.bg) {
        AppendColours(out, colours, cell.fg, cell.bg);
        colours = cell;
      }
      AppendGlyph(out, cell.ch, encoding_);
      atRow = r;
      atCol = c + 1;  // the last column leaves the cursor where it cannot be relied on
      if (atCol == kTextCols) atRow = -1;
      shown_[i] = cell;
    }
  }
  valid_ = true;
  if (!cursor) {
    if (!cursorKnown_ || cursorVisible_) out += "\x1b[?25l";
    cursorVisible_ = false;
  } else {
    if (!out.empty() || !cursorKnown_ || !cursorShown_ || cursorShown_->row != cursor->row ||
        cursorShown_->col != cursor->col) {
      AppendMove(out, cursor->row, cursor->col);
    }
    if (!cursorKnown_ || !cursorVisible_) out += "\x1b[?25h";
    cursorVisible_ = true;
  }
  cursorShown_ = cursor;
  cursorKnown_ = true;
  return out;
}

}  // namespace pc
