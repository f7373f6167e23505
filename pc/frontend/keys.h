// Keys of the PC keyboard by name and by the character they type (US layout), as set-1 scan codes.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/frontend.h"

namespace pc {

namespace keys {
constexpr Key kEsc{0x01}, kBackspace{0x0E}, kTab{0x0F}, kEnter{0x1C}, kCtrl{0x1D}, kShift{0x2A},
    kAlt{0x38}, kSpace{0x39};
constexpr Key kUp{0x48, true}, kDown{0x50, true}, kLeft{0x4B, true}, kRight{0x4D, true},
    kHome{0x47, true}, kEnd{0x4F, true}, kPgUp{0x49, true}, kPgDn{0x51, true}, kIns{0x52, true},
    kDel{0x53, true};
Key Function(int n);  // F1..F12
}  // namespace keys

// A key name as scripts write it (case does not matter): Esc, Enter, Up, F1, A, 7, Space, ...
std::optional<Key> KeyByName(std::string_view name);

// The key that types an ASCII character, and whether Shift is held for it.
struct Stroke {
  Key key;
  bool shift = false;
};
std::optional<Stroke> KeyForChar(char c);

}  // namespace pc
