// What the 80x25 text screen shows, as cells and as text for files and terminals.
#pragma once
#include <cstdint>
#include <string>

#include "pc/frontend.h"

namespace pc {

// 25 lines of 80 characters in UTF-8, code page 437 mapped to Unicode (character 0 as a blank).
std::string ScreenUtf8(const TextScreen& cells);

enum class TextEncoding { kUtf8, kCp437 };

// Writes rows [0, rows) for a terminal: 24-bit colours from the DAC (when colour), each row
// ending in a colour reset and a new line; trailing blanks (on black, in colour) are left off.
std::string ScreenForTerminal(const Frame& frame, int rows, TextEncoding encoding, bool colour);

// The terminal's encoding as the locale (LC_ALL, LC_CTYPE, LANG) says.
TextEncoding LocaleEncoding();

// The byte sequence one cell's character takes in the given encoding.
void AppendGlyph(std::string& out, uint8_t ch, TextEncoding encoding);

}  // namespace pc
