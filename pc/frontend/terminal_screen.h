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
  // The terminal's size in cells (80x25 until told). One smaller than the screen shows the
  // screen's top left, as much as fits, and says so on a row of its own; a new size redraws.
  void Resize(int cols, int rows);
  bool Fits() const { return cols_ >= kTextCols && rows_ >= kTextRows; }

 private:
  int ShownRows() const;
  int ShownCols() const { return cols_ < kTextCols ? cols_ : kTextCols; }
  void AppendNotice(std::string& out) const;

  Charset encoding_;
  ColourDepth depth_;
  int cols_ = kTextCols, rows_ = kTextRows;
  DrawnScreen shown_{};
  bool valid_ = false;
  std::optional<CursorPos> cursorShown_;
  bool cursorVisible_ = false;
  bool cursorKnown_ = false;
};

}  // namespace pc
