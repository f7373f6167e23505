#include "pc/frontend/terminal_input.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

using E = KeyEvent::Kind;
constexpr uint64_t kMs = 1'000'000;

}  // namespace

void PrintTo(const KeyEvent& e, std::ostream* os) {
  static const char* const kKinds[] = {"down", "up", "ctrlbreak", "end"};
  *os << kKinds[static_cast<int>(e.kind)] << (e.key.extended ? " E0 " : " ") << std::hex
      << int{e.key.scan};
}

namespace {

KeyEvent D(Key k) { return {E::kDown, k}; }
KeyEvent U(Key k) { return {E::kUp, k}; }

// Feeds the bytes at t = 0 and lets every timeout pass.
std::vector<KeyEvent> Decode(std::string_view bytes) {
  TerminalInput in;
  in.Feed(bytes, 0);
  in.Tick(1000 * kMs);
  in.Tick(2000 * kMs);
  return in.Take();
}

TEST(TerminalInput, SequencesBecomeMakeAndBreak) {
  const Key kA{0x1E}, kC{0x2E}, kX{0x2D};
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyEvent> events;
  };
  const Case cases[] = {
      {"letter", "a", {D(kA), U(kA)}},
      {"upper case with Shift", "A", {D(keys::kShift), D(kA), U(kA), U(keys::kShift)}},
      {"shifted symbol", "!", {D(keys::kShift), D(Key{0x02}), U(Key{0x02}), U(keys::kShift)}},
      {"Enter", "\r", {D(keys::kEnter), U(keys::kEnter)}},
      {"Backspace", "\x7f", {D(keys::kBackspace), U(keys::kBackspace)}},
      {"Tab", "\t", {D(keys::kTab), U(keys::kTab)}},
      {"Ctrl+X", "\x18", {D(keys::kCtrl), D(kX), U(kX), U(keys::kCtrl)}},
      {"LF is Ctrl+J, not Enter", "\n", {D(keys::kCtrl), D(Key{0x24}), U(Key{0x24}), U(keys::kCtrl)}},
      {"Ctrl+C breaks", "\x03", {{E::kCtrlBreak}}},
      {"Ctrl+\\ ends", "\x1c", {{E::kEnd}}},
      {"Esc alone", "\x1b", {D(keys::kEsc), U(keys::kEsc)}},
      {"Alt+x", "\x1bx", {D(keys::kAlt), D(kX), U(kX), U(keys::kAlt)}},
      {"Up", "\x1b[A", {D(keys::kUp), U(keys::kUp)}},
      {"Down application mode", "\x1bOB", {D(keys::kDown), U(keys::kDown)}},
      {"Right", "\x1b[C", {D(keys::kRight), U(keys::kRight)}},
      {"Left", "\x1b[D", {D(keys::kLeft), U(keys::kLeft)}},
      {"Home", "\x1b[H", {D(keys::kHome), U(keys::kHome)}},
      {"End", "\x1b[F", {D(keys::kEnd), U(keys::kEnd)}},
      {"Home vt", "\x1b[1~", {D(keys::kHome), U(keys::kHome)}},
      {"End rxvt", "\x1b[8~", {D(keys::kEnd), U(keys::kEnd)}},
      {"Ins", "\x1b[2~", {D(keys::kIns), U(keys::kIns)}},
      {"Del", "\x1b[3~", {D(keys::kDel), U(keys::kDel)}},
      {"PgUp", "\x1b[5~", {D(keys::kPgUp), U(keys::kPgUp)}},
      {"PgDn", "\x1b[6~", {D(keys::kPgDn), U(keys::kPgDn)}},
      {"F1 xterm", "\x1bOP", {D(Key{0x3B}), U(Key{0x3B})}},
      {"F4 xterm", "\x1bOS", {D(Key{0x3E}), U(Key{0x3E})}},
      {"F1 linux console", "\x1b[[A", {D(Key{0x3B}), U(Key{0x3B})}},
      {"F5", "\x1b[15~", {D(Key{0x3F}), U(Key{0x3F})}},
      {"F10", "\x1b[21~", {D(Key{0x44}), U(Key{0x44})}},
      {"F12", "\x1b[24~", {D(Key{0x58}), U(Key{0x58})}},
      {"Shift+Up", "\x1b[1;2A",
       {D(keys::kShift), D(keys::kUp), U(keys::kUp), U(keys::kShift)}},
      {"Ctrl+Right", "\x1b[1;5C",
       {D(keys::kCtrl), D(keys::kRight), U(keys::kRight), U(keys::kCtrl)}},
      {"Shift+Tab", "\x1b[Z", {D(keys::kShift), D(keys::kTab), U(keys::kTab), U(keys::kShift)}},
      {"unknown sequence ignored", "\x1b[99~", {}},
      {"overlong number ignored", "\x1b[99999999999999999999~", {}},
      {"UTF-8 character ignored", "\xc3\xa9", {}},
      {"Esc Esc is Esc twice", "\x1b\x1b", {D(keys::kEsc), D(keys::kEsc), U(keys::kEsc)}},
      {"another key releases the first", "ab", {D(kA), U(kA), D(Key{0x30}), U(Key{0x30})}},
      {"same key again repeats its make", "cc", {D(kC), D(kC), U(kC)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.events) << c.name;
}

TEST(TerminalInput, EscWaitsForTheRestOfASequence) {
  TerminalInput in;
  in.Feed("\x1b", 0);
  in.Tick(10 * kMs);
  EXPECT_TRUE(in.Take().empty());  // could still become an arrow key
  in.Feed("[", 20 * kMs);
  in.Feed("B", 30 * kMs);
  EXPECT_EQ(in.Take(), std::vector<KeyEvent>{D(keys::kDown)});
}

TEST(TerminalInput, BreakFollowsTheLastRepeat) {
  TerminalInput in;
  in.Feed("\x1b[A", 0);
  in.Feed("\x1b[A", 60 * kMs);
  in.Tick(150 * kMs);  // 90 ms after the repeat: still held
  EXPECT_EQ(in.Take(), (std::vector<KeyEvent>{D(keys::kUp), D(keys::kUp)}));
  in.Tick(160 * kMs);
  EXPECT_EQ(in.Take(), std::vector<KeyEvent>{U(keys::kUp)});
}

}  // namespace
}  // namespace pc
