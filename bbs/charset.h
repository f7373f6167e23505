// What the caller's terminal receives for the door's code page 437 bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cp437.h"

namespace bbs {

using cp437::Charset;
using cp437::CharsetFromLocale;

// True for the bytes that go out unchanged in UTF-8 mode: printable ASCII (not 0x7F, a glyph) and the
// controls a terminal acts on (BEL, BS, TAB, LF, FF, CR, ESC). Every other byte is a glyph.
bool PassesRaw(uint8_t byte);

// Appends the bytes as the terminal should get them: unchanged for kCp437, each glyph
// byte as its UTF-8 character for kUtf8.
void AppendForTerminal(std::string& out, std::string_view bytes, Charset charset);

// Text typed at a terminal (a command-line word) as code page 437 bytes: UTF-8 decoded for kUtf8, the bytes
// as they are for kCp437. Nothing when a character has no code page 437 form or the UTF-8 is malformed,
// unless a replacement is given for such a character.
std::optional<std::string> Cp437FromTerminal(std::string_view text, Charset charset,
                                             std::optional<char> replacement = std::nullopt);

// Code page 437 text for a message line: each byte as its glyph in UTF-8 for kUtf8; for kCp437 the bytes,
// control bytes as dots.
std::string PrintableText(std::string_view cp437_bytes, Charset charset);

// The sysop's own text is in the locale's charset: what the sysop types (a user's name for the users tool or
// --user, the door's words) becomes code page 437 by this one rule, as the DOS host and door see text, and
// code page 437 text goes back the same way into the log and the tool's lines. Nothing when a character has no
// code page 437 form.
std::optional<std::string> Cp437FromSysop(std::string_view typed);
std::string SysopText(std::string_view cp437_bytes);

// The charset a terminal type names, as a telnet client reports it (without regard to case): the PC's code
// page 437 for the BBS terminals (ANSI, ANSI-BBS, PC-ANSI, SyncTERM, ...), UTF-8 for today's terminals
// (xterm, linux, screen, tmux, vt100, ...); nothing for a name it does not know.
std::optional<Charset> CharsetFromTerminalType(std::string_view name);

// "cp437" or "UTF-8", for the log.
const char* CharsetName(Charset charset);

}  // namespace bbs
