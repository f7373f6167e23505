// The console unit: output with its control characters, window and colours, start-up.
#include "pc/runtime/console.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc_test::RunProgram;

pc::NullFrontend gNull;

std::string Row(const Machine& m, int row, int from = 0, int count = 80) {
  std::string s;
  for (int c = from; c < from + count; ++c) s.push_back(static_cast<char>(m.vga().TextMemory()[(row * 80 + c) * 2]));
  return s;
}
uint8_t AttrAt(const Machine& m, int row, int col) { return m.vga().TextMemory()[(row * 80 + col) * 2 + 1]; }

TEST(ConsoleWrite, ControlCharactersAsAConsoleTreatsThem) {
  struct Case {
    std::string text;
    std::string row0, row1;
    uint8_t x, y;  // cursor afterwards, 1-based
  };
  const Case cases[] = {
      {"abc", "abc ", "    ", 4, 1},
      {"abc\b\bX", "aXc ", "    ", 3, 1},   // 8 moves left, writes nothing
      {"\bab", "ab  ", "    ", 3, 1},       // not past the window's left edge
      {"ab\x07" "c", "abc ", "    ", 4, 1},  // the bell writes nothing
      {"ab\ncd", "ab  ", "  cd", 5, 2},     // line feed keeps the column
      {"ab\rc", "cb  ", "    ", 2, 1},
      {"ab\r\ncd", "ab  ", "cd  ", 3, 2},
  };
  for (const Case& c : cases) {
    Machine m({}, gNull);
    pc::Runtime rt(m);
    uint8_t x = 0, y = 0;
    RunProgram(rt, [&] {
      dos::crt::Write(c.text);
      x = dos::crt::WhereX();
      y = dos::crt::WhereY();
    });
    EXPECT_EQ(Row(m, 0, 0, 4), c.row0) << c.text;
    EXPECT_EQ(Row(m, 1, 0, 4), c.row1) << c.text;
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
  }
}

TEST(ConsoleWrite, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    dos::crt::TextColor(14);
    dos::crt::TextBackground(1);
    dos::crt::GotoXY(79, 25);
    dos::crt::Write("xyz");
  });
  EXPECT_EQ(Row(m, 23, 78, 2), "xy");  // the screen moved up one row
  EXPECT_EQ(Row(m, 24, 0, 2), "z ");
  EXPECT_EQ(AttrAt(m, 24, 0), 0x1E);
  EXPECT_EQ(AttrAt(m, 24, 5), 0x1E);  // the new row is blank in the current colours
}

TEST(Console, ColoursGotoAndClear) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    dos::crt::TextColor(15 + 128);
    EXPECT_EQ(dos::crt::TextAttr(), 0x8F);
    dos::crt::TextBackground(12);  // only the low three bits
    EXPECT_EQ(dos::crt::TextAttr(), 0xCF);
    dos::crt::TextColor(2);
    EXPECT_EQ(dos::crt::TextAttr(), 0x42);
    dos::crt::GotoXY(10, 5);
    dos::crt::GotoXY(81, 5);  // outside the window: ignored
    dos::crt::GotoXY(10, 0);
    EXPECT_EQ(dos::crt::WhereX(), 10);
    EXPECT_EQ(dos::crt::WhereY(), 5);
    dos::crt::ClrScr();
    EXPECT_EQ(dos::crt::WhereX(), 1);
    EXPECT_EQ(dos::crt::WhereY(), 1);
  });
  EXPECT_EQ(AttrAt(m, 0, 0), 0x42);
  EXPECT_EQ(AttrAt(m, 24, 79), 0x42);
  EXPECT_EQ(m.vga().Crtc(0x0F), 0);  // the hardware cursor follows
}

TEST(ConsoleStartup, TakesTheColourUnderTheCursorAndTextModeRestoresIt) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  m.vga().TextMemory()[1] = 0x9E;  // blinking yellow on blue under the cursor
  RunProgram(rt, [] {
    EXPECT_EQ(dos::crt::TextAttr(), 0x1E);  // without the blink bit
    EXPECT_TRUE(dos::crt::CheckBreak());
    dos::crt::TextColor(4);
    dos::crt::TextMode(dos::crt::kCO80);
    EXPECT_EQ(dos::crt::TextAttr(), 0x1E);
  });
}

TEST(ConsoleDelay, AdvancesTheClockByTheMilliseconds) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [&m] {
    for (const uint64_t ms : {1u, 50u, 1000u}) {
      const uint64_t t = m.NowNs();
      dos::crt::Delay(static_cast<uint16_t>(ms));
      EXPECT_GE(m.NowNs() - t, ms * pc::kNsPerMs);
      EXPECT_LT(m.NowNs() - t, ms * pc::kNsPerMs + 100'000);
    }
  });
}

}  // namespace
