#include "pc/frontend/terminal_screen.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

DrawnScreen Blank() {
  DrawnScreen s;
  s.fill(DrawnCell{' ', 0xAAAAAA, 0x000000});
  return s;
}

TEST(TerminalScreen, FirstFrameDrawsEverythingThenOnlyChanges) {
  TerminalScreen term(TextEncoding::kUtf8);
  DrawnScreen s = Blank();
  const std::string first = term.Update(s, std::nullopt);
  EXPECT_NE(first.find("\x1b[1;1H"), std::string::npos);
  EXPECT_NE(first.find("\x1b[38;2;170;170;170;48;2;0;0;0m"), std::string::npos);
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);

  EXPECT_EQ(term.Update(s, std::nullopt), "");  // nothing changed, nothing sent

  s[2 * kTextCols + 5] = DrawnCell{0xFE, 0xFFFFFF, 0x0000AA};  // "■" at row 3, column 6
  s[2 * kTextCols + 6] = DrawnCell{'A', 0xFFFFFF, 0x0000AA};
  s[2 * kTextCols + 7] = DrawnCell{'B', 0xFFFF55, 0x0000AA};    // only the foreground differs
  s[2 * kTextCols + 9] = DrawnCell{'C', 0xFFFF55, 0x000000};    // only the background
  EXPECT_EQ(term.Update(s, std::nullopt),
            "\x1b[3;6H\x1b[38;2;255;255;255;48;2;0;0;170m\xe2\x96\xa0"
            "A"
            "\x1b[38;2;255;255;85mB"
            "\x1b[3;10H\x1b[48;2;0;0;0mC");
}

TEST(TerminalScreen, CursorIsPlacedAfterDrawingAndShownOnce) {
  TerminalScreen term(TextEncoding::kCp437);
  DrawnScreen s = Blank();
  term.Update(s, std::nullopt);
  EXPECT_EQ(term.Update(s, CursorPos{15, 0}), "\x1b[16;1H\x1b[?25h");
  EXPECT_EQ(term.Update(s, CursorPos{15, 0}), "");
  s[0] = DrawnCell{0xFE, 0xAAAAAA, 0};
  EXPECT_EQ(term.Update(s, CursorPos{15, 0}), "\x1b[1;1H\x1b[38;2;170;170;170;48;2;0;0;0m\xfe\x1b[16;1H");
  EXPECT_EQ(term.Update(s, std::nullopt), "\x1b[?25l");
}

TEST(TerminalScreen, InvalidateRedrawsAll) {
  TerminalScreen term(TextEncoding::kUtf8);
  const DrawnScreen s = Blank();
  const std::string first = term.Update(s, std::nullopt);
  term.Invalidate();
  EXPECT_EQ(term.Update(s, std::nullopt), first);
}

}  // namespace
}  // namespace pc
