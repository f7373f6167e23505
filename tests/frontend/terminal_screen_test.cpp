#include "pc/frontend/terminal_screen.h"

#include <gtest/gtest.h>
#include <vterm.h>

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
// A blinking cell's characters take its background in the hidden half of the blink.
TEST(TerminalColours, BlinkingTextHidesInItsBackground) {
  Vga vga;
  vga.TextMemory()[0] = 'X';
  vga.TextMemory()[1] = 0x9E;  // blinking yellow on blue
  for (int frame = 0; frame < 32; ++frame) {
    const DrawnCell cell = Resolve(Frame(vga, vga.Scan(), nullptr, LineSpan{}, 0))[0];
    EXPECT_EQ(cell.fg, frame < 16 ? 0xFFFF55u : 0x0000AAu) << "frame " << frame;
    EXPECT_EQ(cell.bg, 0x0000AAu) << "frame " << frame;
    vga.RetraceStart();
  }
}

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

// A screen whose rows 1-based from..to hold "R01".."R25" at column 1 and an "x" at column 80.
DrawnScreen Rows(int from, int to) {
  DrawnScreen s = Blank();
  for (int r = from; r <= to; ++r) {
    const std::string label = (r < 10 ? "R0" : "R") + std::to_string(r);
    for (size_t c = 0; c < label.size(); ++c)
      s[static_cast<size_t>((r - 1) * kTextCols) + c].ch = static_cast<uint8_t>(label[c]);
    s[static_cast<size_t>(r * kTextCols - 1)].ch = 'x';
  }
  return s;
}

struct Terminal {
  std::vector<std::string> rows;  // trailing blanks cut
  std::optional<CursorPos> cursor;
};

// What a terminal of that size shows after the bytes, read back through libvterm.
Terminal Shown(const std::string& bytes, int cols, int rows) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  Terminal t;
  for (int r = 0; r < rows; ++r) {
    std::string text;
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      text += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    t.rows.push_back(text);
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  const size_t shown = bytes.rfind("\x1b[?25h"), hidden = bytes.rfind("\x1b[?25l");
  if (shown != std::string::npos && (hidden == std::string::npos || shown > hidden))
    t.cursor = CursorPos{pos.row, pos.col};
  vterm_free(vt);
  return t;
}

// A terminal with fewer rows than the screen shows the rows that end at the lowest one holding
// anything, or at the cursor's: a status row or a message at the bottom shows, a screen drawn
// at the top shows its top. The note takes a row of its own inside the terminal, above the
// window when it reaches the screen's last row; when the window moves, all is drawn again.
TEST(TerminalScreen, SmallerTerminalShowsTheRowsThatHoldSomethingAndANote) {
  struct Case {
    const char* what;
    int cols, rows;
    std::vector<DrawnScreen> frames;  // updated in turn; the terminal as the last leaves it
    std::optional<CursorPos> cursor;
    std::vector<std::string> want;    // every row of the terminal
    std::optional<CursorPos> cursorWant;
  };
  const auto labels = [](int from, int to, int cols) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r)
      out.push_back((r < 10 ? "R0" : "R") + std::to_string(r) + (cols >= 80 ? std::string(76, ' ') + "x" : ""));
    return out;
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string note24 = " terminal 80x24, screen 80x25: rows ";
  const Case cases[] = {
      {"a status row at the bottom", 80, 24, {Rows(1, 25)}, std::nullopt,
       join({note24 + "3-25 show"}, labels(3, 25, 80)), std::nullopt},
      {"the last two rows blank", 80, 24, {Rows(1, 23)}, std::nullopt,
       join(labels(1, 23, 80), {note24 + "1-23 show"}), std::nullopt},
      {"a message on row 24 comes", 80, 24, {Rows(1, 23), Rows(1, 24)}, CursorPos{7, 16},
       join(labels(2, 24, 80), {note24 + "2-24 show"}), CursorPos{6, 16}},
      {"the cursor below what is drawn", 80, 24, {Rows(1, 3)}, CursorPos{24, 0},
       [&] {
         std::vector<std::string> w = {note24 + "3-25 show", labels(3, 3, 80)[0]};
         w.resize(24);
         return w;
       }(),
       CursorPos{23, 0}},
      {"the cursor above the window", 80, 24, {Rows(1, 25)}, CursorPos{0, 5},
       join(labels(1, 23, 80), {note24 + "1-23 show"}), CursorPos{0, 5}},
      {"narrow and short", 60, 20, {Rows(1, 3)}, std::nullopt,
       [&] {
         std::vector<std::string> w = labels(1, 3, 60);
         w.resize(19);
         w.push_back(" terminal 60x20, screen 80x25: rows 1-19, columns 1-60 show");
         return w;
       }(),
       std::nullopt},
      {"narrow and tall", 70, 30, {Rows(1, 25)}, std::nullopt,
       [&] {
         std::vector<std::string> w = labels(1, 25, 70);
         w.push_back(" terminal 70x30, screen 80x25: rows 1-25, columns 1-70 show");
         w.resize(30);
         return w;
       }(),
       std::nullopt},
      // too narrow for the whole note: a shorter wording, never one cut short
      {"narrow", 40, 10, {Rows(1, 25)}, std::nullopt,
       join({" 40x10 of 80x25: rows 17-25, cols 1-40"}, labels(17, 25, 40)), std::nullopt},
      {"narrower", 24, 10, {Rows(1, 25)}, std::nullopt, join({" rows 17-25, cols 1-24"}, labels(17, 25, 24)),
       std::nullopt},
      {"one row", 40, 1, {Rows(1, 25)}, std::nullopt, {" 40x1 of 80x25: none of it shows"}, std::nullopt},
  };
  for (const Case& c : cases) {
    TerminalScreen term(Charset::kUtf8);
    term.Resize(c.cols, c.rows);
    std::string out;
    for (const DrawnScreen& frame : c.frames) out += term.Update(frame, c.cursor);
    const Terminal t = Shown(out, c.cols, c.rows);
    EXPECT_EQ(t.rows, c.want) << c.what;
    EXPECT_EQ(t.cursor.has_value(), c.cursorWant.has_value()) << c.what;
    if (t.cursor && c.cursorWant) {
      EXPECT_EQ(t.cursor->row, c.cursorWant->row) << c.what;
      EXPECT_EQ(t.cursor->col, c.cursorWant->col) << c.what;
    }
    for (const auto& [row, col] : Moves(out)) {
      EXPECT_LE(row, c.rows) << c.what;
      EXPECT_LE(col, c.cols) << c.what;
    }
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
