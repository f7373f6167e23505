// What the 80x25 text screen shows, as cells and as text for files and terminals.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

class Vga;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

constexpr int kTextCols = 80, kTextRows = 25;
using TextScreen = std::array<Cell, kTextCols * kTextRows>;

// The cells the screen shows: from the start address, with the preset row scan and the
// split at the line compare, one text row for each 16 scan lines (sampled mid-row).
TextScreen VisibleCells(const Vga& vga);

// The hardware cursor's row and column on the screen, when it is on and on the screen.
struct CursorPos {
  int row, col;
};
std::optional<CursorPos> VisibleCursor(const Vga& vga);

// 25 lines of 80 characters in UTF-8, code page 437 mapped to Unicode (character 0 as a blank).
std::string ScreenUtf8(const TextScreen& cells);

enum class TextEncoding { kUtf8, kCp437 };

// Writes rows [0, rows) for a terminal: 24-bit colours from the DAC (when colour), each row
// ending in a colour reset and a new line; trailing blanks (on black, in colour) are left off.
std::string ScreenForTerminal(const TextScreen& cells, const Vga& vga, int rows, TextEncoding encoding,
                              bool colour);

// The terminal's encoding as the locale (LC_ALL, LC_CTYPE, LANG) says.
TextEncoding LocaleEncoding();

// The byte sequence one cell's character takes in the given encoding.
void AppendGlyph(std::string& out, uint8_t ch, TextEncoding encoding);

// Foreground and background of an attribute, with blink (AR10 bit 3) taken into account.
struct CellColours {
  uint32_t fg, bg;
  bool blink;
};
CellColours ColoursOf(const Vga& vga, uint8_t attr);

}  // namespace pc
