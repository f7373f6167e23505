// Code page 437 and Unicode: the one table every part of the project shares.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode code point shown for each byte, with the glyph forms of 0x00-0x1F and 0x7F
// (0x00 shows as a blank, as a VGA draws it).
char32_t ToUnicode(uint8_t byte);

// The byte for a code point, or -1 when code page 437 has no such character.
int FromUnicode(char32_t cp);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Every byte as its glyph in UTF-8.
std::string ToUtf8(std::string_view bytes);

// What a terminal is sent for code page 437 text: the bytes themselves, or UTF-8.
enum class Charset { kCp437, kUtf8 };

// The charset an option names: "cp437", "utf8" or "utf-8"; nothing for any other word.
std::optional<Charset> CharsetNamed(std::string_view name);

// Whether the locale (LC_ALL, LC_CTYPE, LANG) asks for UTF-8: the one rule for whether a
// terminal is sent UTF-8 or code page 437 bytes when nobody says.
bool LocaleIsUtf8();
Charset CharsetFromLocale();  // kUtf8 when it does

// When the locale's charset is neither UTF-8 nor a code page 437 one (the C locale's ASCII, ISO 8859-1, ...),
// one sentence for the user that says which it is, what a terminal left to the locale is sent, and how
// --charset utf8 changes that; empty otherwise.
std::string LocaleCharsetNote();

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns U+FFFD for a malformed one.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

}  // namespace cp437
