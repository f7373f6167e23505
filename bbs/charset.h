// What the caller's terminal receives for the door's code page 437 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace bbs {

enum class Charset { kCp437, kUtf8 };

// True for the bytes that go out unchanged in UTF-8 mode: printable ASCII (not 0x7F, a glyph) and the
// controls a terminal acts on (BEL, BS, TAB, LF, FF, CR, ESC). Every other byte is a glyph.
bool PassesRaw(uint8_t byte);

// Appends the bytes as the terminal should get them: unchanged for kCp437, each glyph
// byte as its UTF-8 character for kUtf8.
void AppendForTerminal(std::string& out, std::string_view bytes, Charset charset);

// The charset the locale asks for (UTF-8 when LC_CTYPE's codeset is UTF-8).
Charset CharsetFromLocale();

}  // namespace bbs
