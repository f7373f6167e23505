/*
 * Maps a key's physical position, as SDL numbers it, to the code a PC set-1 keyboard sends, so the
 * layout chosen on the host plays no part. Runs that SDL numbers in sequence are computed first;
 * the switch lists the others one by one. The lookup keeps no state, and a position it does not
 * list gives nullopt.
 */
#include "pc/frontend/sdl_keys.h"

namespace pc {

std::optional<Key> Set1ForScancode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    // SDL numbers the letters alphabetically, while set 1 follows the keyboard's rows, so the
    // letter itself is looked up: SDL_SCANCODE_C becomes 'a' + 2, 'c'. The result is used
    // unchecked, so KeyForChar must know every lowercase letter.
    return KeyForChar(static_cast<char>('a' + (s - SDL_SCANCODE_A)))->key;
  }
  // Set 1 counts the digit row up from 0x02, so the 5 key gives 0x02 + 4 = 0x06.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return Key{static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1))};
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return keys::Function(1 + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_0: return Key{0x0B};
    case SDL_SCANCODE_RETURN: return keys::kEnter;
    case SDL_SCANCODE_ESCAPE: return keys::kEsc;
    case SDL_SCANCODE_BACKSPACE: return keys::kBackspace;
    case SDL_SCANCODE_TAB: return keys::kTab;
    case SDL_SCANCODE_SPACE: return keys::kSpace;
    case SDL_SCANCODE_MINUS: return Key{0x0C};
    case SDL_SCANCODE_EQUALS: return Key{0x0D};
    case SDL_SCANCODE_LEFTBRACKET: return Key{0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return Key{0x1B};
    case SDL_SCANCODE_BACKSLASH: return Key{0x2B};
    // The ISO key beside Enter sends the same code as the US backslash.
    case SDL_SCANCODE_NONUSHASH: return Key{0x2B};
    case SDL_SCANCODE_SEMICOLON: return Key{0x27};
    case SDL_SCANCODE_APOSTROPHE: return Key{0x28};
    case SDL_SCANCODE_GRAVE: return Key{0x29};
    case SDL_SCANCODE_COMMA: return Key{0x33};
    case SDL_SCANCODE_PERIOD: return Key{0x34};
    case SDL_SCANCODE_SLASH: return Key{0x35};
    case SDL_SCANCODE_NONUSBACKSLASH: return Key{0x56};
    case SDL_SCANCODE_CAPSLOCK: return Key{0x3A};
    case SDL_SCANCODE_SCROLLLOCK: return Key{0x46};
    case SDL_SCANCODE_NUMLOCKCLEAR: return Key{0x45};
    case SDL_SCANCODE_INSERT: return keys::kIns;
    case SDL_SCANCODE_HOME: return keys::kHome;
    case SDL_SCANCODE_PAGEUP: return keys::kPgUp;
    case SDL_SCANCODE_DELETE: return keys::kDel;
    case SDL_SCANCODE_END: return keys::kEnd;
    case SDL_SCANCODE_PAGEDOWN: return keys::kPgDn;
    case SDL_SCANCODE_RIGHT: return keys::kRight;
    case SDL_SCANCODE_LEFT: return keys::kLeft;
    case SDL_SCANCODE_DOWN: return keys::kDown;
    case SDL_SCANCODE_UP: return keys::kUp;
    // True marks the E0-prefixed keys; without it this would be the slash key, also 0x35.
    case SDL_SCANCODE_KP_DIVIDE: return Key{0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return Key{0x37};
    case SDL_SCANCODE_KP_MINUS: return Key{0x4A};
    case SDL_SCANCODE_KP_PLUS: return Key{0x4E};
    case SDL_SCANCODE_KP_ENTER: return Key{0x1C, true};
    // Keypad rows run from 0x47 for 7, 0x4B for 4 and 0x4F for 1. The codes go by position,
    // whatever Num Lock says.
    case SDL_SCANCODE_KP_1: return Key{0x4F};
    case SDL_SCANCODE_KP_2: return Key{0x50};
    case SDL_SCANCODE_KP_3: return Key{0x51};
    case SDL_SCANCODE_KP_4: return Key{0x4B};
    case SDL_SCANCODE_KP_5: return Key{0x4C};
    case SDL_SCANCODE_KP_6: return Key{0x4D};
    case SDL_SCANCODE_KP_7: return Key{0x47};
    case SDL_SCANCODE_KP_8: return Key{0x48};
    case SDL_SCANCODE_KP_9: return Key{0x49};
    case SDL_SCANCODE_KP_0: return Key{0x52};
    case SDL_SCANCODE_KP_PERIOD: return Key{0x53};
    case SDL_SCANCODE_LCTRL: return keys::kCtrl;
    case SDL_SCANCODE_LSHIFT: return keys::kShift;
    case SDL_SCANCODE_LALT: return keys::kAlt;
    case SDL_SCANCODE_LGUI: return Key{0x5B, true};
    case SDL_SCANCODE_RCTRL: return Key{0x1D, true};
    case SDL_SCANCODE_RSHIFT: return Key{0x36};
    case SDL_SCANCODE_RALT: return Key{0x38, true};
    case SDL_SCANCODE_RGUI: return Key{0x5C, true};
    case SDL_SCANCODE_APPLICATION: return Key{0x5D, true};
    // Print Screen and Pause, among others, end here.
    default: return std::nullopt;
  }
}

}  // namespace pc
