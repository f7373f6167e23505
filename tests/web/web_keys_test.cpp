// The page's key table: KeyboardEvent codes to set-1, checked against the layout's other owners
// (the characters the BIOS makes, the names scripts use) and against the window's SDL table,
// which must give every physical key the same code.
#include "pc/frontend/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/runtime/bios_keyboard.h"
#include "pc/frontend/sdl_keys.h"

namespace pc {
namespace {

std::optional<uint16_t> Typed(Key key) {
  BiosKeyboard bios;
  if (key.extended) bios.OnByte(0xE0);
  bios.OnByte(key.scan);
  return bios.Pop(false);
}

TEST(WebKeys, TheMainBlockTypesTheUsCharacterOfItsKey) {
  struct Case {
    std::string code;
    char ch;
  };
  std::vector<Case> cases = {
      {"Minus", '-'},     {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
      {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},      {"Backquote", '`'},
      {"Comma", ','},     {"Period", '.'},    {"Slash", '/'},       {"Space", ' '},
  };
  for (char c = 'A'; c <= 'Z'; ++c) cases.push_back({std::string("Key") + c, static_cast<char>(c - 'A' + 'a')});
  for (char c = '0'; c <= '9'; ++c) cases.push_back({std::string("Digit") + c, c});
  for (const Case& c : cases) {
    const auto key = Set1ForCode(c.code);
    ASSERT_TRUE(key) << c.code;
    const auto word = Typed(*key);
    ASSERT_TRUE(word) << c.code;
    EXPECT_EQ(*word & 0xFF, static_cast<unsigned char>(c.ch)) << c.code;
  }
}

TEST(WebKeys, NamedKeysAreTheScriptsKeysOfThatName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Escape", "Esc"},    {"Enter", "Enter"},     {"Backspace", "Backspace"}, {"Tab", "Tab"},
      {"ArrowUp", "Up"},    {"ArrowDown", "Down"},  {"ArrowLeft", "Left"},      {"ArrowRight", "Right"},
      {"Home", "Home"},     {"End", "End"},         {"PageUp", "PgUp"},         {"PageDown", "PgDn"},
      {"Insert", "Ins"},    {"Delete", "Del"},      {"ShiftLeft", "Shift"},     {"ShiftRight", "RShift"},
      {"ControlLeft", "Ctrl"}, {"ControlRight", "RCtrl"}, {"AltLeft", "Alt"},   {"AltRight", "RAlt"},
      {"CapsLock", "CapsLock"}, {"NumLock", "NumLock"}, {"ScrollLock", "ScrollLock"},
      {"NumpadEnter", "KpEnter"}, {"Numpad5", "Kp5"}, {"F1", "F1"}, {"F10", "F10"}, {"F11", "F11"},
      {"F12", "F12"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(Set1ForCode(code), KeyByName(name)) << code;
  }
}

TEST(WebKeys, EveryKeyIsTheOneTheWindowSendsForIt) {
  const std::pair<const char*, SDL_Scancode> cases[] = {
      {"KeyA", SDL_SCANCODE_A}, {"KeyM", SDL_SCANCODE_M}, {"KeyZ", SDL_SCANCODE_Z},
      {"Digit1", SDL_SCANCODE_1}, {"Digit0", SDL_SCANCODE_0},
      {"F1", SDL_SCANCODE_F1}, {"F9", SDL_SCANCODE_F9}, {"F12", SDL_SCANCODE_F12},
      {"Enter", SDL_SCANCODE_RETURN}, {"Escape", SDL_SCANCODE_ESCAPE}, {"Backspace", SDL_SCANCODE_BACKSPACE},
      {"Tab", SDL_SCANCODE_TAB}, {"Space", SDL_SCANCODE_SPACE}, {"Minus", SDL_SCANCODE_MINUS},
      {"Equal", SDL_SCANCODE_EQUALS}, {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
      {"BracketRight", SDL_SCANCODE_RIGHTBRACKET}, {"Backslash", SDL_SCANCODE_BACKSLASH},
      {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE}, {"Backquote", SDL_SCANCODE_GRAVE},
      {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD}, {"Slash", SDL_SCANCODE_SLASH},
      {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"CapsLock", SDL_SCANCODE_CAPSLOCK},
      {"ScrollLock", SDL_SCANCODE_SCROLLLOCK}, {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
      {"Insert", SDL_SCANCODE_INSERT}, {"Home", SDL_SCANCODE_HOME}, {"PageUp", SDL_SCANCODE_PAGEUP},
      {"Delete", SDL_SCANCODE_DELETE}, {"End", SDL_SCANCODE_END}, {"PageDown", SDL_SCANCODE_PAGEDOWN},
      {"ArrowRight", SDL_SCANCODE_RIGHT}, {"ArrowLeft", SDL_SCANCODE_LEFT}, {"ArrowDown", SDL_SCANCODE_DOWN},
      {"ArrowUp", SDL_SCANCODE_UP}, {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
      {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY}, {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
      {"NumpadAdd", SDL_SCANCODE_KP_PLUS}, {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
      {"Numpad1", SDL_SCANCODE_KP_1}, {"Numpad2", SDL_SCANCODE_KP_2}, {"Numpad3", SDL_SCANCODE_KP_3},
      {"Numpad4", SDL_SCANCODE_KP_4}, {"Numpad5", SDL_SCANCODE_KP_5}, {"Numpad6", SDL_SCANCODE_KP_6},
      {"Numpad7", SDL_SCANCODE_KP_7}, {"Numpad8", SDL_SCANCODE_KP_8}, {"Numpad9", SDL_SCANCODE_KP_9},
      {"Numpad0", SDL_SCANCODE_KP_0}, {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
      {"ControlLeft", SDL_SCANCODE_LCTRL}, {"ShiftLeft", SDL_SCANCODE_LSHIFT}, {"AltLeft", SDL_SCANCODE_LALT},
      {"MetaLeft", SDL_SCANCODE_LGUI}, {"ControlRight", SDL_SCANCODE_RCTRL}, {"ShiftRight", SDL_SCANCODE_RSHIFT},
      {"AltRight", SDL_SCANCODE_RALT}, {"MetaRight", SDL_SCANCODE_RGUI}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
  };
  for (const auto& [code, sdl] : cases) {
    const auto web = Set1ForCode(code);
    ASSERT_TRUE(web) << code;
    EXPECT_EQ(web, Set1ForScancode(sdl)) << code;
  }
}

TEST(WebKeys, CodesThePcKeyboardHasNotGiveNoKey) {
  for (const char* code : {"", "Pause", "PrintScreen", "Fn", "F0", "F13", "F1x", "Key", "KeyAB", "Keya",
                           "Digit", "Digit10", "Numpad10", "AudioVolumeMute", "arrowup"}) {
    EXPECT_FALSE(Set1ForCode(code)) << '"' << code << '"';
  }
}

}  // namespace
}  // namespace pc
