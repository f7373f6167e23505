// Keyboard controller bytes at port 0x60, the BIOS keyboard buffer and INT 16h, the
// console's key reads and the Ctrl-Break check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc_test::RunProgram;

pc::NullFrontend gNull;

// Port 0x60 values in the order they change while polling every 10 us for `ms`.
std::vector<uint8_t> WatchPort60(uint64_t ms) {
  std::vector<uint8_t> seen;
  const uint64_t end = Machine::Current()->NowNs() + ms * pc::kNsPerMs;
  while (Machine::Current()->NowNs() < end) {
    const uint8_t b = dos::InPortB(0x60);
    if (seen.empty() || seen.back() != b) seen.push_back(b);
    for (int i = 0; i < 9; ++i) dos::InPortB(0x80);
  }
  return seen;
}

TEST(KeyboardPort, PressHoldAndReleaseAsTheControllerShowsThem) {
  struct Case {
    uint8_t scan;
    bool extended;
    std::vector<uint8_t> down, up;  // port values seen after the press, after the release
  };
  const Case cases[] = {
      {0x50, false, {0x50}, {0xD0}},  // keypad Down
      // Cursor-block Up: E0, then the keypad key's code, repeated as a pair.
      {0x48, true, {0xE0, 0x48, 0xE0, 0x48, 0xE0, 0x48, 0xE0, 0x48, 0xE0, 0x48, 0xE0, 0x48, 0xE0, 0x48}, {0xE0, 0xC8}},
      {0x01, false, {0x01}, {0x81}},  // Esc
  };
  for (const Case& c : cases) {
    Machine m({}, gNull);
    pc::Runtime rt(m);
    RunProgram(rt, [&] {
      m.keyboard().KeyDown(c.scan, c.extended);
      EXPECT_EQ(WatchPort60(1000), c.down);
      // Held for a second: the make code repeated (0.5 s delay, then 10.9 a second).
      EXPECT_EQ(rt.biosKeyboard().Count(), 7);
      m.keyboard().KeyUp(c.scan, c.extended);
      EXPECT_EQ(WatchPort60(100), c.up);
      EXPECT_EQ(rt.biosKeyboard().Count(), 7);  // no repeat after the release
    });
  }
}

// The keyboard's own timing at its power-on setting: the first repeat 500 ms after the make,
// then one every 1/10.9 s.
TEST(Typematic, FirstRepeatAfter500MsThenAt10Point9PerSecond) {
  pc::Schedule schedule;
  pc::Keyboard kb(schedule);
  kb.KeyDown(0x1E);
  ASSERT_TRUE(kb.Deliver(0));
  kb.Acknowledge();
  EXPECT_EQ(kb.NextEventNs(), 500'000'000u);
  EXPECT_EQ(schedule.At(pc::Event::kKeyboard), 500'000'000u) << "posted in the schedule";
  EXPECT_FALSE(kb.Deliver(499'999'999));
  ASSERT_TRUE(kb.Deliver(500'000'000));
  EXPECT_EQ(kb.Data(), 0x1E);
  kb.Acknowledge();
  EXPECT_EQ(kb.NextEventNs(), 591'743'119u);  // 500 ms + 1 s / 10.9
  kb.KeyUp(0x1E);
  ASSERT_TRUE(kb.Deliver(591'743'119));
  EXPECT_EQ(kb.Data(), 0x9E) << "the break, no repeat";
  kb.Acknowledge();
  EXPECT_EQ(kb.NextEventNs(), pc::kNever);
}

// Caps Lock turns over what Shift does to letters, and only to letters; it toggles on its
// make, once however long it is held.
TEST(BiosKeys, CapsLockTurnsLettersOnly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // what the keyboard sends
    std::string typed;
    bool capsOn;
  };
  const Case cases[] = {
      {"caps a", {0x3A, 0xBA, 0x1E, 0x9E}, "A", true},
      {"caps Shift+a", {0x3A, 0xBA, 0x2A, 0x1E, 0x9E, 0xAA}, "a", true},
      {"caps 1 and Shift+1", {0x3A, 0xBA, 0x02, 0x82, 0x2A, 0x02, 0x82, 0xAA}, "1!", true},
      {"caps ; and [", {0x3A, 0xBA, 0x27, 0xA7, 0x1A, 0x9A}, ";[", true},
      {"caps twice", {0x3A, 0xBA, 0x3A, 0xBA, 0x1E, 0x9E}, "a", false},
      {"caps held (a repeat)", {0x3A, 0x3A, 0xBA, 0x1E, 0x9E}, "A", true},
  };
  for (const Case& c : cases) {
    pc::BiosKeyboard bios;
    for (const uint8_t b : c.bytes) bios.OnByte(b);
    std::string typed;
    while (const auto word = bios.Pop(false)) typed.push_back(static_cast<char>(*word & 0xFF));
    EXPECT_EQ(typed, c.typed) << c.what;
    EXPECT_EQ((bios.ShiftFlags() & pc::BiosKeyboard::kCapsLock) != 0, c.capsOn) << c.what;
  }
}

// Presses and releases a key (with Shift held when asked) before the program runs.
void Tap(Machine& m, uint8_t scan, bool extended = false, bool shift = false) {
  if (shift) m.keyboard().KeyDown(0x2A);
  m.keyboard().KeyDown(scan, extended);
  m.keyboard().KeyUp(scan, extended);
  if (shift) m.keyboard().KeyUp(0x2A);
}

TEST(ConsoleReadKey, ExtendedKeysArriveAsZeroThenTheirScanCode) {
  struct Case {
    const char* name;
    uint8_t scan;
    bool extended, shift;
    std::string codes;
  };
  const Case cases[] = {
      {"cursor Right", 0x4D, true, false, std::string("\0M", 2)},
      {"keypad Left", 0x4B, false, false, std::string("\0K", 2)},
      {"F1", 0x3B, false, false, std::string("\0;", 2)},
      {"a", 0x1E, false, false, "a"},
      {"Shift+a", 0x1E, false, true, "A"},
      {"Enter", 0x1C, false, false, "\r"},
      {"Esc", 0x01, false, false, "\x1b"},
      {"Backspace", 0x0E, false, false, "\b"},
  };
  for (const Case& c : cases) {
    Machine m({}, gNull);
    pc::Runtime rt(m);
    Tap(m, c.scan, c.extended, c.shift);
    std::string got;
    RunProgram(rt, [&] {
      for (size_t i = 0; i < c.codes.size(); ++i) got.push_back(dos::crt::ReadKey());
      EXPECT_FALSE(dos::crt::KeyPressed()) << c.name;
    });
    EXPECT_EQ(got, c.codes) << c.name;
  }
}

uint16_t Int16(uint8_t ah, uint16_t cx = 0, uint16_t* flags = nullptr) {
  dos::Registers r;
  r.ax = dos::Word(ah, 0);
  r.cx = cx;
  dos::Intr(0x16, r);
  if (flags) *flags = r.flags;
  return r.ax;
}

TEST(Int16, StandardAndExtendedReadsOfACursorKey) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  Tap(m, 0x48, true);
  Tap(m, 0x48, true);
  RunProgram(rt, [] {
    dos::crt::Delay(50);
    uint16_t flags = 0;
    EXPECT_EQ(Int16(0x11, 0, &flags), 0x48E0);
    EXPECT_FALSE(flags & 0x40);
    EXPECT_EQ(Int16(0x10), 0x48E0);
    EXPECT_EQ(Int16(0x01), 0x4800);
    EXPECT_EQ(Int16(0x00), 0x4800);
    Int16(0x01, 0, &flags);
    EXPECT_TRUE(flags & 0x40);  // empty: ZF set
  });
}

TEST(Int16, AFullBufferDropsTheKey) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  for (int i = 0; i < 16; ++i) Tap(m, static_cast<uint8_t>(0x10 + i % 10));  // q w e r t y u i o p ...
  RunProgram(rt, [&m, &rt] {
    dos::crt::Delay(200);
    EXPECT_EQ(rt.biosKeyboard().Count(), 15);
    EXPECT_EQ(dos::Lo(Int16(0x05, 0x1E61)), 1);  // 05h reports the full buffer
    std::string keys;
    while (dos::crt::KeyPressed()) keys.push_back(dos::crt::ReadKey());
    EXPECT_EQ(keys, "qwertyuiopqwert");
    EXPECT_EQ(dos::Lo(Int16(0x05, 0x1E61)), 0);
    EXPECT_EQ(Int16(0x00), 0x1E61);
  });
}

int gExitRuns = 0;
void CountExit() { ++gExitRuns; }

TEST(CtrlBreak, WithTheCheckOnTheProgramEndsThroughItsExitProcedures) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  gExitRuns = 0;
  bool passed = false;
  const int code = RunProgram(rt, [&] {
    dos::AddExitProc(CountExit);
    m.keyboard().CtrlBreak();
    dos::crt::Delay(20);  // the BIOS sees it; the next console call acts on it
    dos::crt::Write("after");
    passed = true;
  });
  EXPECT_FALSE(passed);
  EXPECT_EQ(gExitRuns, 1);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(rt.Ended(), pc::EndReason::kCtrlBreak);
  EXPECT_EQ(m.vga().Crtc(0x0A), 0x0D);  // a fresh mode 3
}

TEST(CtrlBreak, WithEitherCtrlHeldOnlyTheBreakBytesGoAndCtrlStaysDown) {
  for (const bool right : {false, true}) {
    Machine m({}, gNull);
    pc::Runtime rt(m);
    RunProgram(rt, [&m, &rt, right] {
      dos::crt::SetCheckBreak(false);
      m.keyboard().KeyDown(0x1D, right);
      m.keyboard().CtrlBreak();
      const std::vector<uint8_t> left = {0x1D, 0xE0, 0x46, 0xE0, 0xC6}, rightToo = {0xE0, 0x1D, 0xE0, 0x46, 0xE0, 0xC6};
      EXPECT_EQ(WatchPort60(10), right ? rightToo : left) << (right ? "right Ctrl" : "left Ctrl");
      EXPECT_TRUE(rt.biosKeyboard().ShiftFlags() & pc::BiosKeyboard::kCtrl);
      EXPECT_EQ(dos::crt::ReadKey(), 3);
      m.keyboard().KeyUp(0x1D, right);
    });
  }
}

TEST(CtrlBreak, WithTheCheckOffItReadsAsCode3) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  char key = 0;
  const int code = RunProgram(rt, [&] {
    dos::crt::SetCheckBreak(false);
    m.keyboard().CtrlBreak();
    key = dos::crt::ReadKey();
    dos::crt::Write("after");
  });
  EXPECT_EQ(key, 3);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rt.Ended(), pc::EndReason::kReturned);
}

// Taps a key at the first frame after a given emulated time.
class TapLater : public pc::Frontend {
 public:
  TapLater(uint8_t scan, uint64_t at) : scan_(scan), at_(at) {}
  void Poll(pc::Controls& controls) override {
    if (!done_ && controls.NowNs() >= at_) {
      controls.KeyDown(pc::Key{scan_});
      controls.KeyUp(pc::Key{scan_});
      done_ = true;
    }
  }

 private:
  uint8_t scan_;
  uint64_t at_;
  bool done_ = false;
};

TEST(Int21, FlushEmptiesTheBufferAndChainsOnlyInputFunctions) {
  TapLater typeC(0x2E, 200 * pc::kNsPerMs);
  Machine m({}, typeC);
  pc::Runtime rt(m);
  Tap(m, 0x1E);  // a
  Tap(m, 0x30);  // b
  RunProgram(rt, [&m, &rt] {
    dos::crt::Delay(50);
    dos::Registers r;
    r.ax = 0x0C02;  // 02h is output: nothing is read or written
    dos::Intr(0x21, r);
    EXPECT_TRUE(rt.biosKeyboard().Empty());
    EXPECT_EQ(r.ax, 0x0C02);
    r.ax = 0x0C08;  // flush, then wait for a key without echo
    dos::Intr(0x21, r);
    EXPECT_EQ(dos::Lo(r.ax), 'c');
    EXPECT_GE(m.NowNs(), 200 * pc::kNsPerMs);
  });
  EXPECT_EQ(m.vga().TextMemory()[0], ' ');
}

}  // namespace
