// Draws the text screen on a terminal in the colours it takes, sending only the cells that changed.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/frontend/screen_text.h"

namespace pc {

struct DrawnCell {
  uint8_t ch = ' ';
  uint32_t fg = 0, bg = 0;
  bool operator==(const DrawnCell&) const = default;
};
using DrawnScreen = std::array<DrawnCell, kTextCols * kTextRows>;

// The cells as they look in this frame: colours through the DAC, blinking cells in their phase.
DrawnScreen Resolve(const Frame& frame);

class TerminalScreen {
 public:
  explicit TerminalScreen(Charset encoding, ColourDepth depth = ColourDepth::k24Bit)
      : encoding_(encoding), depth_(depth == ColourDepth::kNone ? ColourDepth::k16 : depth) {}
  // The escape sequences that bring the terminal from the last frame to this one.
  std::string Update(const DrawnScreen& screen, std::optional<CursorPos> cursor);
  // The terminal's contents are unknown (start, resize): the next Update draws everything.
  void Invalidate();
  // The terminal's size in cells (80x25 until told). One smaller than the screen shows what
  // fits and says so on a row of its own. Of the rows, a window that ends at the lowest row
  // holding any character (moved as far as the cursor's row needs): a status row or a message
  // at the bottom shows, and a screen drawn at the top shows from its top. The note stands
  // above the window when it reaches the screen's last row, else below it. Of the columns, the
  // left ones. A new size, or the window moving, redraws everything.
  void Resize(int cols, int rows);
  bool Fits() const { return cols_ >= kTextCols && rows_ >= kTextRows; }

 private:
  struct Window {
    int top = 0;             // the first screen row shown
    bool noteAbove = false;  // the note on the terminal's first row, the window under it
    bool operator==(const Window&) const = default;
  };
  int ShownRows() const;  // how many of the screen's rows there is room for
  int ShownCols() const { return cols_ < kTextCols ? cols_ : kTextCols; }
  Window Place(const DrawnScreen& screen, std::optional<CursorPos> cursor) const;
  void AppendNotice(std::string& out) const;

  Charset encoding_;
  ColourDepth depth_;
  int cols_ = kTextCols, rows_ = kTextRows;
  Window window_;
  DrawnScreen shown_{};
  bool valid_ = false;
  std::optional<CursorPos> cursorShown_;
  bool cursorVisible_ = false;
  bool cursorKnown_ = false;
};

}  // namespace pc
