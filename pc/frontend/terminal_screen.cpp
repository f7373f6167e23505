#include "pc/frontend/terminal_screen.h"

#include <algorithm>

namespace pc {
namespace {

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// Selects the colours, sending only the half that differs from what is selected.
void AppendColours(std::string& out, const std::optional<DrawnCell>& current, uint32_t fg, uint32_t bg,
                   ColourDepth depth) {
  const bool fgChanged = !current || current->fg != fg, bgChanged = !current || current->bg != bg;
  out += "\x1b[";
  if (fgChanged) AppendSgrColour(out, false, fg, depth);
  if (fgChanged && bgChanged) out += ';';
  if (bgChanged) AppendSgrColour(out, true, bg, depth);
  out += 'm';
}

}  // namespace

DrawnScreen Resolve(const Frame& frame) {
  const TextScreen cells = frame.Cells();
  const bool blinkVisible = frame.BlinkingTextShown();
  DrawnScreen out;
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellColours c = frame.Colours(cells[i].attr);
    out[i] = DrawnCell{cells[i].ch, c.Foreground(blinkVisible), c.bg};
  }
  return out;
}

void TerminalScreen::Invalidate() {
  valid_ = false;
  cursorKnown_ = false;
}

void TerminalScreen::Resize(int cols, int rows) {
  if (cols < 1 || rows < 1 || (cols == cols_ && rows == rows_)) return;
  cols_ = cols;
  rows_ = rows;
  Invalidate();
}

int TerminalScreen::ShownRows() const {
  if (Fits() || rows_ > kTextRows) return kTextRows;
  return rows_ - 1;  // a row of its own says what is missing
}

TerminalScreen::Window TerminalScreen::Place(const DrawnScreen& screen, std::optional<CursorPos> cursor) const {
  const int room = ShownRows();
  if (room >= kTextRows) return {};
  int end = kTextRows;  // one past the lowest row that holds a character
  const auto holds = [&screen](int row) {
    for (int c = 0; c < kTextCols; ++c)
      if (!BlankGlyph(screen[static_cast<size_t>(row * kTextCols + c)].ch)) return true;
    return false;
  };
  while (end > 0 && !holds(end - 1)) --end;
  if (cursor) end = std::max(end, cursor->row + 1);
  int top = std::clamp(end - room, 0, kTextRows - room);
  if (cursor && cursor->row < top) top = cursor->row;
  return {top, top > 0 && top + room == kTextRows};
}

void TerminalScreen::AppendNotice(std::string& out) const {
  const int shown = ShownRows();
  const int row = window_.noteAbove ? 0 : shown;
  // the longest wording that fits the terminal's width
  const std::string size = std::to_string(cols_) + "x" + std::to_string(rows_);
  std::string rows = "none of it", columns;
  if (shown > 0) {
    rows = "rows " + std::to_string(window_.top + 1) + "-" + std::to_string(window_.top + shown);
    if (cols_ < kTextCols) columns = "1-" + std::to_string(cols_);
  }
  const std::string wordings[] = {
      " terminal " + size + ", screen 80x25: " + rows + (columns.empty() ? "" : ", columns " + columns) + " show",
      " " + size + " of 80x25: " + rows + (columns.empty() ? "" : ", cols " + columns) + (shown > 0 ? "" : " shows"),
      " " + rows + (columns.empty() ? "" : ", cols " + columns),
  };
  std::string text = wordings[2];
  for (const std::string& w : wordings) {
    if (w.size() <= static_cast<size_t>(cols_)) {
      text = w;
      break;
    }
  }
  text.resize(static_cast<size_t>(cols_), ' ');
  AppendMove(out, row, 0);
  out += "\x1b[0;7m" + text + "\x1b[0m";
}

std::string TerminalScreen::Update(const DrawnScreen& screen, std::optional<CursorPos> cursor) {
  std::string out;
  const Window window = Place(screen, cursor);
  if (valid_ && window != window_) {
    out += "\x1b[0m\x1b[2J";  // the rows move, and the note with them
    Invalidate();
  }
  window_ = window;
  int atRow = -1, atCol = -1;        // where the terminal's cursor is, when known (terminal rows)
  std::optional<DrawnCell> colours;  // the colours last selected in this update
  if (!valid_ && !Fits()) AppendNotice(out);
  const int shownRows = ShownRows(), shownCols = ShownCols();
  const int offset = (window_.noteAbove ? 1 : 0) - window_.top;  // screen row + offset = terminal row
  for (int r = window_.top; r < window_.top + shownRows; ++r) {
    for (int c = 0; c < shownCols; ++c) {
      const size_t i = static_cast<size_t>(r * kTextCols + c);
      const DrawnCell& cell = screen[i];
      if (valid_ && shown_[i] == cell) continue;
      if (atRow != r + offset || atCol != c) AppendMove(out, r + offset, c);
      if (!colours || colours->fg != cell.fg || colours->bg != cell.bg) {
        AppendColours(out, colours, cell.fg, cell.bg, depth_);
        colours = cell;
      }
      AppendGlyph(out, cell.ch, encoding_);
      atRow = r + offset;
      atCol = c + 1;  // the last column leaves the cursor where it cannot be relied on
      if (atCol == shownCols) atRow = -1;
      shown_[i] = cell;
    }
  }
  valid_ = true;
  if (cursor && (cursor->row < window_.top || cursor->row >= window_.top + shownRows || cursor->col >= shownCols))
    cursor.reset();  // off the terminal
  if (cursor) cursor->row += offset;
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
