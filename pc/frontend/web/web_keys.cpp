#include "pc/frontend/web/web_keys.h"

#include <array>

namespace pc {
namespace {

// The main block's keys by the character they carry on a US keyboard (the layout's set-1
// codes are keys.cpp's).
struct CharCode {
  std::string_view code;
  char ch;
};
constexpr std::array kCharCodes = {
    CharCode{"Minus", '-'},     CharCode{"Equal", '='},        CharCode{"BracketLeft", '['},
    CharCode{"BracketRight", ']'}, CharCode{"Backslash", '\\'}, CharCode{"Semicolon", ';'},
    CharCode{"Quote", '\''},    CharCode{"Backquote", '`'},    CharCode{"Comma", ','},
    CharCode{"Period", '.'},    CharCode{"Slash", '/'},        CharCode{"Space", ' '},
};

struct NamedCode {
  std::string_view code;
  Key key;
};
constexpr std::array kNamedCodes = {
    NamedCode{"Escape", keys::kEsc},         NamedCode{"Enter", keys::kEnter},
    NamedCode{"Backspace", keys::kBackspace}, NamedCode{"Tab", keys::kTab},
    NamedCode{"IntlBackslash", Key{0x56}},   NamedCode{"CapsLock", Key{0x3A}},
    NamedCode{"ScrollLock", Key{0x46}},      NamedCode{"NumLock", Key{0x45}},
    NamedCode{"Insert", keys::kIns},         NamedCode{"Delete", keys::kDel},
    NamedCode{"Home", keys::kHome},          NamedCode{"End", keys::kEnd},
    NamedCode{"PageUp", keys::kPgUp},        NamedCode{"PageDown", keys::kPgDn},
    NamedCode{"ArrowUp", keys::kUp},         NamedCode{"ArrowDown", keys::kDown},
    NamedCode{"ArrowLeft", keys::kLeft},     NamedCode{"ArrowRight", keys::kRight},
    NamedCode{"NumpadDivide", Key{0x35, true}}, NamedCode{"NumpadMultiply", Key{0x37}},
    NamedCode{"NumpadSubtract", Key{0x4A}},  NamedCode{"NumpadAdd", Key{0x4E}},
    NamedCode{"NumpadEnter", Key{0x1C, true}}, NamedCode{"NumpadDecimal", Key{0x53}},
    NamedCode{"Numpad0", Key{0x52}},         NamedCode{"Numpad1", Key{0x4F}},
    NamedCode{"Numpad2", Key{0x50}},         NamedCode{"Numpad3", Key{0x51}},
    NamedCode{"Numpad4", Key{0x4B}},         NamedCode{"Numpad5", Key{0x4C}},
    NamedCode{"Numpad6", Key{0x4D}},         NamedCode{"Numpad7", Key{0x47}},
    NamedCode{"Numpad8", Key{0x48}},         NamedCode{"Numpad9", Key{0x49}},
    NamedCode{"ControlLeft", keys::kCtrl},   NamedCode{"ShiftLeft", keys::kShift},
    NamedCode{"AltLeft", keys::kAlt},        NamedCode{"MetaLeft", Key{0x5B, true}},
    NamedCode{"ControlRight", Key{0x1D, true}}, NamedCode{"ShiftRight", Key{0x36}},
    NamedCode{"AltRight", Key{0x38, true}},  NamedCode{"MetaRight", Key{0x5C, true}},
    NamedCode{"ContextMenu", Key{0x5D, true}},
};

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Key> Set1ForCode(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return KeyForChar(static_cast<char>(code[3] - 'A' + 'a'))->key;
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && Digit(code[5])) return KeyForChar(code[5])->key;
  if ((code.size() == 2 || code.size() == 3) && code[0] == 'F' && Digit(code[1]) && code[1] != '0' &&
      (code.size() == 2 || Digit(code[2]))) {
    const int n = code.size() == 2 ? code[1] - '0' : (code[1] - '0') * 10 + (code[2] - '0');
    if (n <= 12) return keys::Function(n);
    return std::nullopt;
  }
  for (const CharCode& c : kCharCodes) {
    if (c.code == code) return KeyForChar(c.ch)->key;
  }
  for (const NamedCode& n : kNamedCodes) {
    if (n.code == code) return n.key;
  }
  return std::nullopt;
}

}  // namespace pc
