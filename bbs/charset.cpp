#include "bbs/charset.h"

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

std::optional<std::string> Cp437FromTerminal(std::string_view text, Charset charset) {
  if (charset == Charset::kCp437) return std::string(text);
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = cp437::DecodeUtf8(text, pos);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int byte = cp437::FromUnicode(cp);  // none for the U+FFFD of malformed UTF-8
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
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

// The services' character rules stay those of the C locale: the locale is only asked.
Charset CharsetFromLocale() { return cp437::LocaleIsUtf8() ? Charset::kUtf8 : Charset::kCp437; }

}  // namespace bbs
