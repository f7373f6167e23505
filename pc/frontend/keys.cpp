#include "pc/frontend/keys.h"

#include <array>
#include <cctype>
#include <string>

#include "common/ascii.h"

namespace pc {
namespace {

struct Named {
  std::string_view name;
  Key key;
};

constexpr std::array kNamed = {
    Named{"esc", keys::kEsc},         Named{"escape", keys::kEsc},
    Named{"enter", keys::kEnter},     Named{"return", keys::kEnter},
    Named{"backspace", keys::kBackspace}, Named{"tab", keys::kTab},
    Named{"space", keys::kSpace},     Named{"up", keys::kUp},
    Named{"down", keys::kDown},       Named{"left", keys::kLeft},
    Named{"right", keys::kRight},     Named{"home", keys::kHome},
    Named{"end", keys::kEnd},         Named{"pgup", keys::kPgUp},
    Named{"pageup", keys::kPgUp},     Named{"pgdn", keys::kPgDn},
    Named{"pagedown", keys::kPgDn},   Named{"ins", keys::kIns},
    Named{"insert", keys::kIns},      Named{"del", keys::kDel},
    Named{"delete", keys::kDel},      Named{"shift", keys::kShift},
    Named{"rshift", Key{0x36}},       Named{"ctrl", keys::kCtrl},
    Named{"rctrl", Key{0x1D, true}},  Named{"alt", keys::kAlt},
    Named{"ralt", Key{0x38, true}},   Named{"capslock", Key{0x3A}},
    Named{"numlock", Key{0x45}},      Named{"scrolllock", Key{0x46}},
    Named{"kpenter", Key{0x1C, true}}, Named{"kp5", Key{0x4C}},
    Named{"minus", Key{0x0C}},        Named{"equals", Key{0x0D}},
};

// Set-1 codes of the main block, by the unshifted and shifted characters they type.
struct CharKey {
  char plain, shifted;
  uint8_t scan;
};
constexpr std::array kCharKeys = {
    CharKey{'1', '!', 0x02}, CharKey{'2', '@', 0x03},  CharKey{'3', '#', 0x04},
    CharKey{'4', '$', 0x05}, CharKey{'5', '%', 0x06},  CharKey{'6', '^', 0x07},
    CharKey{'7', '&', 0x08}, CharKey{'8', '*', 0x09},  CharKey{'9', '(', 0x0A},
    CharKey{'0', ')', 0x0B}, CharKey{'-', '_', 0x0C},  CharKey{'=', '+', 0x0D},
    CharKey{'q', 'Q', 0x10}, CharKey{'w', 'W', 0x11},  CharKey{'e', 'E', 0x12},
    CharKey{'r', 'R', 0x13}, CharKey{'t', 'T', 0x14},  CharKey{'y', 'Y', 0x15},
    CharKey{'u', 'U', 0x16}, CharKey{'i', 'I', 0x17},  CharKey{'o', 'O', 0x18},
    CharKey{'p', 'P', 0x19}, CharKey{'[', '{', 0x1A},  CharKey{']', '}', 0x1B},
    CharKey{'a', 'A', 0x1E}, CharKey{'s', 'S', 0x1F},  CharKey{'d', 'D', 0x20},
    CharKey{'f', 'F', 0x21}, CharKey{'g', 'G', 0x22},  CharKey{'h', 'H', 0x23},
    CharKey{'j', 'J', 0x24}, CharKey{'k', 'K', 0x25},  CharKey{'l', 'L', 0x26},
    CharKey{';', ':', 0x27}, CharKey{'\'', '"', 0x28}, CharKey{'`', '~', 0x29},
    CharKey{'\\', '|', 0x2B}, CharKey{'z', 'Z', 0x2C}, CharKey{'x', 'X', 0x2D},
    CharKey{'c', 'C', 0x2E}, CharKey{'v', 'V', 0x2F},  CharKey{'b', 'B', 0x30},
    CharKey{'n', 'N', 0x31}, CharKey{'m', 'M', 0x32},  CharKey{',', '<', 0x33},
    CharKey{'.', '>', 0x34}, CharKey{'/', '?', 0x35},  CharKey{' ', ' ', 0x39},
};

}  // namespace

Key keys::Function(int n) {
  if (n <= 10) return Key{static_cast<uint8_t>(0x3B + n - 1)};
  return Key{static_cast<uint8_t>(0x57 + n - 11)};
}

std::optional<Key> KeyByName(std::string_view name) {
  const std::string lower = ascii::Lower(name);
  for (const Named& n : kNamed) {
    if (n.name == lower) return n.key;
  }
  if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0]))) {
    return KeyForChar(lower[0])->key;
  }
  if (lower.size() >= 2 && lower[0] == 'f') {
    const std::string digits = lower.substr(1);
    if (digits.size() <= 2 && std::isdigit(static_cast<unsigned char>(digits[0])) &&
        (digits.size() == 1 || std::isdigit(static_cast<unsigned char>(digits[1]))) &&
        digits[0] != '0') {
      const int n = std::stoi(digits);
      if (n >= 1 && n <= 12) return keys::Function(n);
    }
  }
  return std::nullopt;
}

std::optional<Stroke> KeyForChar(char c) {
  for (const CharKey& k : kCharKeys) {
    if (k.plain == c) return Stroke{Key{k.scan}, false};
    if (k.shifted == c) return Stroke{Key{k.scan}, true};
  }
  if (c == '\n' || c == '\r') return Stroke{keys::kEnter, false};
  if (c == '\t') return Stroke{keys::kTab, false};
  return std::nullopt;
}

}  // namespace pc
