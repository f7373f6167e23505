#include "pc/frontend/terminal_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

namespace pc {
namespace {

DrawnScreen Blank() {
  DrawnScreen s;
  s.fill(DrawnCell{' ', 0xAAAAAA, 0x000000});
  return s;
}

TEST(TerminalScreen, FirstFrameDrawsEverythingThenOnlyChanges) {
  TerminalScreen term(Charset::kUtf8);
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
  TerminalScreen term(Charset::kCp437);
  DrawnScreen s = Blank();
  term.Update(s, std::nullopt);
  EXPECT_EQ(term.Update(s, CursorPos{15, 0}), "\x1b[16;1H\x1b[?25h");
  EXPECT_EQ(term.Update(s, CursorPos{15, 0}), "");
  s[0] = DrawnCell{0xFE, 0xAAAAAA, 0};
  EXPECT_EQ(term.Update(s, CursorPos{15, 0}), "\x1b[1;1H\x1b[38;2;170;170;170;48;2;0;0;0m\xfe\x1b[16;1H");
  EXPECT_EQ(term.Update(s, std::nullopt), "\x1b[?25l");
}

TEST(TerminalScreen, InvalidateRedrawsAll) {
  TerminalScreen term(Charset::kUtf8);
  const DrawnScreen s = Blank();
  const std::string first = term.Update(s, std::nullopt);
  term.Invalidate();
  EXPECT_EQ(term.Update(s, std::nullopt), first);
}

TEST(TerminalColours, DepthFromColortermAndTerm) {
  struct Case {
    const char *colorterm, *term;
    ColourDepth depth;
  };
  const Case cases[] = {
      {"truecolor", "xterm", ColourDepth::k24Bit}, {"24bit", nullptr, ColourDepth::k24Bit},
      {nullptr, "xterm-direct", ColourDepth::k24Bit}, {nullptr, "xterm-256color", ColourDepth::k256},
      {nullptr, "screen-256color", ColourDepth::k256}, {nullptr, "linux", ColourDepth::k16},
      {nullptr, "xterm", ColourDepth::k16},         {nullptr, nullptr, ColourDepth::k16},
      {nullptr, "dumb", ColourDepth::kNone},
  };
  const auto put = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> colorterm = saved("COLORTERM"), term = saved("TERM");
  for (const Case& c : cases) {
    put("COLORTERM", c.colorterm);
    put("TERM", c.term);
    EXPECT_EQ(TerminalColourDepth(), c.depth) << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
  put("COLORTERM", colorterm ? colorterm->c_str() : nullptr);
  put("TERM", term ? term->c_str() : nullptr);
}

// The nearest colour of xterm's 256 and of the 16, worked out by hand: apply's purple (DAC 25,
// 15, 35) is nearest the grey-blue 60 of the cube and the 16's dark grey; a mid grey is on the
// grey ramp.
TEST(TerminalColours, NearestOfTheSmallerSets) {
  struct Case {
    uint32_t rgb;
    bool background;
    ColourDepth depth;
    const char* sgr;
  };
  const Case cases[] = {
      {0x653D8E, false, ColourDepth::k24Bit, "38;2;101;61;142"}, {0x653D8E, false, ColourDepth::k256, "38;5;60"},
      {0x653D8E, false, ColourDepth::k16, "90"},                 {0x808080, true, ColourDepth::k256, "48;5;244"},
      {0xFFFF55, false, ColourDepth::k16, "93"},                 {0x0000AA, true, ColourDepth::k16, "44"},
      {0xAA5500, true, ColourDepth::k256, "48;5;130"},          {0xFFFFFF, true, ColourDepth::k16, "107"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendSgrColour(out, c.background, c.rgb, c.depth);
    EXPECT_EQ(out, c.sgr) << std::hex << c.rgb;
  }
}

// Every cursor move in an update, as (row, column), 1-based.
std::vector<std::pair<int, int>> Moves(const std::string& out) {
  std::vector<std::pair<int, int>> moves;
  const std::regex cup("\x1b\\[([0-9]+);([0-9]+)H");
  for (auto m = std::sregex_iterator(out.begin(), out.end(), cup); m != std::sregex_iterator(); ++m) {
    moves.emplace_back(std::stoi((*m)[1]), std::stoi((*m)[2]));
  }
  return moves;
}

TEST(TerminalScreen, SmallerTerminalGetsWhatFitsAndANoteOnARowOfItsOwn) {
  struct Case {
    int cols, rows;
    int shownRows, noteRow;  // 1-based; the note's row
  };
  const Case cases[] = {{60, 20, 19, 20}, {80, 24, 23, 24}, {70, 30, 25, 26}, {40, 1, 0, 1}};
  DrawnScreen s = Blank();
  for (DrawnCell& c : s) c.ch = 'x';  // every cell differs from a cleared terminal
  for (const Case& c : cases) {
    TerminalScreen term(Charset::kUtf8);
    term.Resize(c.cols, c.rows);
    EXPECT_FALSE(term.Fits());
    const std::string out = term.Update(s, CursorPos{24, 75});  // a cursor outside what shows
    int lastRow = 0;
    for (const auto& [row, col] : Moves(out)) {
      EXPECT_LE(row, c.rows) << c.cols << "x" << c.rows;
      EXPECT_LE(col, c.cols) << c.cols << "x" << c.rows;
      if (row != c.noteRow) lastRow = std::max(lastRow, row);
    }
    EXPECT_EQ(lastRow, c.shownRows) << c.cols << "x" << c.rows;
    const std::string note = "\x1b[" + std::to_string(c.noteRow) + ";1H\x1b[0;7m terminal " + std::to_string(c.cols) +
                             "x" + std::to_string(c.rows);
    EXPECT_NE(out.find(note), std::string::npos) << c.cols << "x" << c.rows;
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "the cursor is off the terminal: hidden";
  }
}

TEST(TerminalScreen, GrowingToTheScreensSizeRedrawsItWhole) {
  const DrawnScreen s = Blank();
  TerminalScreen fresh(Charset::kUtf8);
  const std::string whole = fresh.Update(s, std::nullopt);
  TerminalScreen term(Charset::kUtf8);
  term.Resize(60, 20);
  term.Update(s, std::nullopt);
  term.Resize(80, 25);
  EXPECT_TRUE(term.Fits());
  EXPECT_EQ(term.Update(s, std::nullopt), whole);
}

}  // namespace
}  // namespace pc
