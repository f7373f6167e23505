// The escape sequences terminals send for the keys that have no character of their own: cursor keys, the
// six-key block, function keys. What each sequence means is decided here, for everyone who reads a terminal.
#pragma once
#include <cstddef>
#include <string_view>

namespace termkeys {

enum class Key {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kBackTab,      // Shift+Tab
  kKeypadEnter,  // in the keypad's application mode
};

// Held with the key, as xterm reports them (its modifier parameter less one, as bits).
enum : int { kShift = 1, kAlt = 2, kCtrl = 4 };

struct Parsed {
  enum Kind {
    kNone,        // the bytes do not start a key's sequence (no ESC, or ESC and an ordinary character)
    kIncomplete,  // a sequence that more bytes may finish
    kUnknown,     // a whole control sequence that is no key of the list; `length` bytes
    kKey,         // `key` with `modifiers`; `length` bytes
  } kind = kNone;
  size_t length = 0;
  Key key = Key::kUp;
  int modifiers = 0;
};

// The sequence at the start of bytes: CSI (ESC "[") and SS3 (ESC "O") forms of xterm, VT220 and the Linux
// console (ESC "[" "[" A-E for F1-F5).
Parsed Parse(std::string_view bytes);

}  // namespace termkeys
