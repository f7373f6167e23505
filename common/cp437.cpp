#include "common/cp437.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace cp437 {
namespace {

constexpr std::array<char32_t, 256> kTable = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

}  // namespace

char32_t ToUnicode(uint8_t byte) { return kTable[byte]; }

int FromUnicode(char32_t cp) {
  if (cp >= 0x21 && cp < 0x7F) return static_cast<int>(cp);
  for (int b = 1; b < 256; ++b)
    if (kTable[static_cast<size_t>(b)] == cp) return b;
  if (cp == U' ') return 0x20;
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t b0 = byte(pos++);
  if (b0 < 0x80) return b0;
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (extra < 0 || pos + static_cast<size_t>(extra) > text.size()) return U'\uFFFD';
  char32_t cp = b0 & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    uint8_t b = byte(pos);
    if ((b & 0xC0) != 0x80) return U'\uFFFD';
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

namespace {

// The variable that names the locale for characters, as setlocale looks for it: LC_ALL, LC_CTYPE, then LANG;
// nullptr when none is set.
const char* LocaleVariable() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return variable;
  }
  return nullptr;
}

std::string_view LocaleName() {
  const char* variable = LocaleVariable();
  return variable ? std::getenv(variable) : "";
}

// The locale's character set: the system's name for it, or for a locale the system has not installed
// (common in containers and over ssh) what its name says: "en_US.UTF-8", "de_DE.utf8@euro", or a bare
// "UTF-8" (as ssh from a Mac sends in LC_CTYPE). That is still the user's word for what the terminal reads.
std::string LocaleCodeset() {
  // Asked of the environment's locale; the program's own stays as it was.
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    const std::string name = codeset ? codeset : "";
    std::setlocale(LC_CTYPE, saved.c_str());
    return name;
  }
  const std::string_view name = LocaleName();
  const size_t dot = name.find('.');
  const std::string_view codeset = dot == std::string_view::npos ? name : name.substr(dot + 1);
  return std::string(codeset.substr(0, codeset.find('@')));
}

// A charset's name in lower case without - and _: "UTF-8" and "utf8" alike.
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name)
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

bool NamesUtf8(std::string_view codeset) { return Folded(codeset) == "utf8"; }

bool NamesCp437(std::string_view codeset) {
  const std::string folded = Folded(codeset);
  return folded == "cp437" || folded == "ibm437" || folded == "437" || folded == "cspc8codepage437";
}

}  // namespace

bool LocaleIsUtf8() { return NamesUtf8(LocaleCodeset()); }

std::string LocaleCharsetNote() {
  const std::string codeset = LocaleCodeset();
  if (NamesUtf8(codeset) || NamesCp437(codeset)) return std::string();
  const char* variable = LocaleVariable();
  const std::string where =
      variable ? std::string(variable) + "=" + std::getenv(variable) : std::string("no LC_ALL, LC_CTYPE or LANG set");
  return "the locale's charset is " + (codeset.empty() ? std::string("not named") : codeset) + " (" + where +
         "), neither UTF-8 nor code page 437: the screen goes out as code page 437 bytes; --charset utf8 sends "
         "UTF-8 instead";
}

Charset CharsetFromLocale() { return LocaleIsUtf8() ? Charset::kUtf8 : Charset::kCp437; }

std::optional<Charset> CharsetNamed(std::string_view name) {
  if (name == "cp437") return Charset::kCp437;
  if (name == "utf8" || name == "utf-8") return Charset::kUtf8;
  return std::nullopt;
}

}  // namespace cp437
