#include "pc/frontend/script.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

using K = ScriptAction::Kind;

ScriptAction Down(Key k, int line) { return {K::kKeyDown, k, 0, {}, line}; }
ScriptAction Up(Key k, int line) { return {K::kKeyUp, k, 0, {}, line}; }
ScriptAction Wait(uint64_t ns, int line) { return {K::kWait, {}, ns, {}, line}; }

std::vector<ScriptAction> Press(Key k, int line, std::vector<Key> mods = {}) {
  std::vector<ScriptAction> out;
  for (Key m : mods) out.push_back(Down(m, line));
  out.push_back(Down(k, line));
  out.push_back(Wait(kPressNs, line));
  out.push_back(Up(k, line));
  for (auto m = mods.rbegin(); m != mods.rend(); ++m) out.push_back(Up(*m, line));
  out.push_back(Wait(kPressGapNs, line));
  return out;
}

std::vector<ScriptAction> Concat(std::initializer_list<std::vector<ScriptAction>> parts) {
  std::vector<ScriptAction> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ScriptParser, GoodLines) {
  struct Case {
    const char* text;
    std::vector<ScriptAction> actions;
  };
  const Key kA{0x1E}, kB{0x30}, k1{0x02}, k2{0x03}, k3{0x04}, kC{0x2E};
  const Case cases[] = {
      {"wait 500ms", {Wait(500'000'000, 1)}},
      {"wait 2s", {Wait(2'000'000'000, 1)}},
      {"wait 1.25s", {Wait(1'250'000'000, 1)}},
      {"wait 0ms", {Wait(0, 1)}},
      {"wait 500 ms", {Wait(500'000'000, 1)}},
      {"press Right", Press(keys::kRight, 1)},
      {"press esc", Press(keys::kEsc, 1)},
      {"press F12", Press(Key{0x58}, 1)},
      {"press F1", Press(Key{0x3B}, 1)},
      {"press PgDn", Press(keys::kPgDn, 1)},
      {"press 7", Press(Key{0x08}, 1)},
      {"press Ctrl+C", Press(kC, 1, {keys::kCtrl})},
      {"press Shift+Tab", Press(keys::kTab, 1, {keys::kShift})},
      {"hold Down 2s", {Down(keys::kDown, 1), Wait(2'000'000'000, 1), Up(keys::kDown, 1), Wait(kPressGapNs, 1)}},
      {"hold Shift+A 1s",
       {Down(keys::kShift, 1), Down(kA, 1), Wait(1'000'000'000, 1), Up(kA, 1), Up(keys::kShift, 1),
        Wait(kPressGapNs, 1)}},
      {"type aB12", Concat({Press(kA, 1), Press(kB, 1, {keys::kShift}), Press(k1, 1), Press(k2, 1)})},
      {"type a b  ", Concat({Press(kA, 1), Press(keys::kSpace, 1), Press(kB, 1)})},
      {"type !", Press(k1, 1, {keys::kShift})},
      {"shot out/menu.png", {{K::kShot, {}, 0, "out/menu.png", 1}}},
      {"text screen.txt", {{K::kText, {}, 0, "screen.txt", 1}}},
      {"ctrlbreak", {{K::kCtrlBreak, {}, 0, {}, 1}, Wait(kPressNs + kPressGapNs, 1)}},
      {"# a comment\n\n   \nwait 1s\r\n", {Wait(1'000'000'000, 4)}},
      {"  press Enter  ", Press(keys::kEnter, 1)},
      {"wait 500ms   # half a second\npress Right\t# on\n", Concat({{Wait(500'000'000, 1)}, Press(keys::kRight, 2)})},
      {"type a   # the rest is no text", Press(kA, 1)},
      {"type a#b", Concat({Press(kA, 1), Press(k3, 1, {keys::kShift}), Press(kB, 1)})},
      {"type \\#a", Concat({Press(k3, 1, {keys::kShift}), Press(kA, 1)})},
      {"shot menu.PNG # upper case is fine", {{K::kShot, {}, 0, "menu.PNG", 1}}},
      {"\xEF\xBB\xBFwait 1s", {Wait(1'000'000'000, 1)}},  // a byte-order mark first
  };
  for (const Case& c : cases) {
    const ParsedScript parsed = ParseScript(c.text, "t.txt");
    EXPECT_EQ(parsed.error, "") << c.text;
    EXPECT_EQ(parsed.actions, c.actions) << c.text;
  }
}

TEST(ScriptParser, BadLinesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"jump 5", "keys.txt:1: unknown command 'jump' (wait, press, hold, type, shot, text, ctrlbreak)"},
      {"wait 1s\npress Foo", "keys.txt:2: unknown key 'Foo'"},
      {"press \x01\xC3\xA9", "keys.txt:1: unknown key '\\x01\\xC3\\xA9'"},
      {"press F13", "keys.txt:1: unknown key 'F13'"},
      {"press F0", "keys.txt:1: unknown key 'F0'"},
      {"press Meta+X", "keys.txt:1: unknown modifier 'Meta' (Shift, Ctrl or Alt)"},
      {"press", "keys.txt:1: press needs a key, e.g. 'press Enter'"},
      {"press Up Down", "keys.txt:1: press takes one key, got 'Up Down'"},
      {"wait", "keys.txt:1: wait needs a duration, e.g. 'wait 500ms'"},
      {"wait 500", "keys.txt:1: bad duration '500' (e.g. 500ms or 2s)"},
      {"wait 5m", "keys.txt:1: bad duration '5m' (e.g. 500ms or 2s)"},
      {"wait 5 min", "keys.txt:1: bad duration '5 min' (e.g. 500ms or 2s)"},
      {"wait -1s", "keys.txt:1: bad duration '-1s' (e.g. 500ms or 2s)"},
      {"wait 1.s", "keys.txt:1: bad duration '1.s' (e.g. 500ms or 2s)"},
      {"wait 99999999999999999999s", "keys.txt:1: bad duration '99999999999999999999s' (e.g. 500ms or 2s)"},
      {"hold Down", "keys.txt:1: hold needs a key and a duration, e.g. 'hold Down 2s'"},
      {"hold Down 2s 3s", "keys.txt:1: hold takes a key and one duration"},
      {"type", "keys.txt:1: type needs text, e.g. 'type Hello'"},
      {"type caf\xc3\xa9", "keys.txt:1: no key types the character '\\xC3'; use press for keys"},
      {"shot", "keys.txt:1: shot needs a file name"},
      {"shot menu.jpg", "keys.txt:1: shot writes a PNG picture: the name must end in .png, got 'menu.jpg'"},
      {"shot png", "keys.txt:1: shot writes a PNG picture: the name must end in .png, got 'png'"},
      {"press # no key", "keys.txt:1: press needs a key, e.g. 'press Enter'"},
      {"type #1", "keys.txt:1: type needs text, e.g. 'type Hello'"},
      {"\n\n# fine\ntext", "keys.txt:4: text needs a file name"},
      {"ctrlbreak now", "keys.txt:1: ctrlbreak takes nothing after it"},
  };
  for (const Case& c : cases) {
    const ParsedScript parsed = ParseScript(c.text, "keys.txt");
    EXPECT_EQ(parsed.error, c.error) << c.text;
    EXPECT_TRUE(parsed.actions.empty()) << c.text;
  }
}

TEST(ScriptParser, UnreadableFileIsAnError) {
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/nonexistent/keys.txt", "/nonexistent/keys.txt: cannot read the script: No such file or directory"},
      {"/tmp", "/tmp: cannot read the script: Is a directory"},  // opens, but is no script
      {"/dev/zero", "/dev/zero: cannot read the script: larger than 1024 KiB"},  // endless
  };
  for (const Case& c : cases) {
    const ParsedScript parsed = LoadScript(c.path);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_TRUE(parsed.actions.empty());
  }
}

}  // namespace
}  // namespace pc
