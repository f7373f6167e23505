#include "bbs/charset.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/cp437.h"

namespace bbs {

bool PassesRaw(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return true;
  switch (byte) {
    case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x1B:
      return true;
    default:
      return false;
  }
}

void AppendForTerminal(std::string& out, std::string_view bytes, Charset charset) {
  if (charset == Charset::kCp437) {
    out.append(bytes);
    return;
  }
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (PassesRaw(b))
      out += c;
    else
      cp437::AppendUtf8(out, cp437::ToUnicode(b));
  }
}

std::optional<std::string> Cp437FromTerminal(std::string_view text, Charset charset, std::optional<char> replacement) {
  if (charset == Charset::kCp437) return std::string(text);
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = cp437::DecodeUtf8(text, pos);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int byte = cp437::FromUnicode(cp);  // none for the U+FFFD of malformed UTF-8
    if (byte < 0 && !replacement) return std::nullopt;
    out += byte < 0 ? *replacement : static_cast<char>(byte);
  }
  return out;
}

std::string PrintableText(std::string_view cp437_bytes, Charset charset) {
  if (charset == Charset::kUtf8) return cp437::ToUtf8(cp437_bytes);
  std::string out(cp437_bytes);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return out;
}

std::optional<std::string> Cp437FromSysop(std::string_view typed) { return Cp437FromTerminal(typed, CharsetFromLocale()); }

std::string SysopText(std::string_view cp437_bytes) { return PrintableText(cp437_bytes, CharsetFromLocale()); }

std::optional<Charset> CharsetFromTerminalType(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // a name counts when it is one of these or starts with one and a dash or dot ("xterm-256color",
  // "ansi-bbs", "screen.xterm-256color")
  auto is = [&](std::string_view kind) {
    return lower == kind || (lower.starts_with(kind) && lower.size() > kind.size() &&
                             (lower[kind.size()] == '-' || lower[kind.size()] == '.'));
  };
  constexpr std::array<std::string_view, 9> kPcTerminals = {"ansi",    "ansi.sys", "pc-ansi", "pcansi", "syncterm",
                                                             "cterm",   "scoansi",  "cp437",   "ibmpc"};
  constexpr std::array<std::string_view, 17> kUnicodeTerminals = {
      "xterm", "linux", "screen", "tmux",   "vt100",     "vt102",     "vt220",    "vt320", "rxvt",
      "putty", "konsole", "gnome", "alacritty", "kitty", "foot", "st", "wezterm"};
  if (std::any_of(kPcTerminals.begin(), kPcTerminals.end(), is)) return Charset::kCp437;
  if (std::any_of(kUnicodeTerminals.begin(), kUnicodeTerminals.end(), is)) return Charset::kUtf8;
  return std::nullopt;
}

const char* CharsetName(Charset charset) { return charset == Charset::kCp437 ? "cp437" : "UTF-8"; }

}  // namespace bbs
