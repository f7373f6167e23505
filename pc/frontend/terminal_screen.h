// Draws the text screen on a terminal with 24-bit colours, sending only the cells that changed.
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
  explicit TerminalScreen(TextEncoding encoding) : encoding_(encoding) {}
  // The escape sequences that bring the terminal from the last frame to this one.
  std::string Update(const DrawnScreen& screen, std::optional<CursorPos> cursor);
  // The terminal's contents are unknown (start, resize): the next Update draws everything.
  void Invalidate();

 private:
  TextEncoding encoding_;
  DrawnScreen shown_{};
  bool valid_ = false;
  std::optional<CursorPos> cursorShown_;
  bool cursorVisible_ = false;
  bool cursorKnown_ = false;
};

}  // namespace pc
