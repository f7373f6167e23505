// What the 80x25 text screen shows, as cells and as text for files and terminals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "pc/frontend.h"

namespace pc {

// 25 lines of 80 characters in UTF-8, code page 437 mapped to Unicode (character 0 as a blank).
std::string ScreenUtf8(const TextScreen& cells);

using cp437::Charset;

// How many colours a terminal takes: none, the 16 of the SGR codes, xterm's 256, or 24-bit.
enum class ColourDepth { kNone, k16, k256, k24Bit };

// Writes rows [0, rows) for a terminal: the DAC's colours at the given depth, each row ending
// in a colour reset and a new line; trailing blanks (on black, in colour) are left off.
std::string ScreenForTerminal(const Frame& frame, int rows, Charset encoding, ColourDepth depth);

// The colour depth the terminal says it takes: 24-bit when COLORTERM is truecolor or 24bit (or
// TERM ends in -direct), 256 when TERM names a 256-colour terminal, else the 16.
ColourDepth TerminalColourDepth();

// Appends the SGR parameters (no CSI, no final m) that select rgb as the foreground or the
// background: exactly at 24 bits, else the nearest of xterm's 256 or of the 16.
void AppendSgrColour(std::string& out, bool background, uint32_t rgb, ColourDepth depth);

// A character that draws nothing: 0, the space, 0xFF.
inline bool BlankGlyph(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

// The byte sequence one cell's character takes in the given encoding.
void AppendGlyph(std::string& out, uint8_t ch, Charset encoding);

}  // namespace pc
