#include "common/terminal_keys.h"

#include <optional>

namespace termkeys {

namespace {

constexpr char kEsc = '\x1b';

// A number of a control sequence, held to a range no key uses past, however long its digits run.
int Number(std::string_view digits) {
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 9999) return 9999;
  }
  return v;
}

std::optional<Key> TildeKey(int code) {
  switch (code) {
    case 1: case 7: return Key::kHome;
    case 2: return Key::kIns;
    case 3: return Key::kDel;
    case 4: case 8: return Key::kEnd;
    case 5: return Key::kPgUp;
    case 6: return Key::kPgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<Key>(static_cast<int>(Key::kF1) + code - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<Key>(static_cast<int>(Key::kF6) + code - 17);
    case 23: case 24: return static_cast<Key>(static_cast<int>(Key::kF11) + code - 23);
    default: return std::nullopt;
  }
}

std::optional<Key> FinalKey(char final) {
  switch (final) {
    case 'A': return Key::kUp;
    case 'B': return Key::kDown;
    case 'C': return Key::kRight;
    case 'D': return Key::kLeft;
    case 'H': return Key::kHome;
    case 'F': return Key::kEnd;
    case 'P': return Key::kF1;
    case 'Q': return Key::kF2;
    case 'R': return Key::kF3;
    case 'S': return Key::kF4;
    case 'M': return Key::kKeypadEnter;
    case 'Z': return Key::kBackTab;
    default: return std::nullopt;
  }
}

Parsed Whole(size_t length, std::optional<Key> key, int modifiers) {
  if (!key) return {Parsed::kUnknown, length};
  return {Parsed::kKey, length, *key, modifiers};
}

}  // namespace

Parsed Parse(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != kEsc) return {};
  if (bytes.size() == 1) return {Parsed::kIncomplete};
  if (bytes[1] != '[' && bytes[1] != 'O') return {};
  if (bytes[1] == '[' && bytes.size() > 2 && bytes[2] == '[') {  // the Linux console's F1-F5
    if (bytes.size() < 4) return {Parsed::kIncomplete};
    const char f = bytes[3];
    return Whole(4, f >= 'A' && f <= 'E' ? std::optional(static_cast<Key>(static_cast<int>(Key::kF1) + f - 'A'))
                                         : std::nullopt, 0);
  }
  size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;  // parameter and intermediate bytes
  if (i == bytes.size()) return {Parsed::kIncomplete};
  const std::string_view params = bytes.substr(2, i - 2);
  const char final = bytes[i];
  int modifiers = 0;
  if (const size_t semi = params.find(';'); semi != std::string_view::npos) {
    const int m = Number(params.substr(semi + 1));
    modifiers = m > 1 ? (m - 1) & (kShift | kAlt | kCtrl) : 0;
  }
  if (final == '~') return Whole(i + 1, TildeKey(Number(params)), modifiers);
  const auto key = FinalKey(final);
  return Whole(i + 1, key, key == Key::kBackTab ? modifiers | kShift : modifiers);
}

}  // namespace termkeys
