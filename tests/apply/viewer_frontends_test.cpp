// The viewer as the frontends show it: headless captures during a scroll (the picture in
// part-rows, the text in whole rows), and the terminal on a real pseudo-terminal read back
// through libvterm.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apply/resources/resources.h"
#include "common/cp437.h"
#include "pc/runtime/runtime.h"
#include "tests/apply/pty_apply.h"

namespace applytest {
namespace {

// InfoText row r (0-based) as UTF-8, trailing blanks cut.
std::string InfoRow(int r) {
  std::string s;
  for (int c = 0; c < 80; ++c) cp437::AppendUtf8(s, cp437::ToUnicode(InfoText[(r * 80 + c) * 2]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text rows of the screen from row `hidden` on (trailing blanks cut) show InfoText from
// some row on; the row at the screen's top, or -1.
int InfoRowAtTop(const std::vector<std::string>& lines, int hidden = 0) {
  for (int top = 0; top + 24 <= 157; ++top) {
    bool all = true;
    for (int r = hidden; r < 24 && all; ++r) all = lines[static_cast<size_t>(r - hidden)] == InfoRow(top + r);
    if (all) return top;
  }
  return -1;
}

class Captures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("viewer_captures_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

std::vector<uint32_t> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint32_t> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return pixels;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    pixels.push_back(static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  return pixels;
}

// Shots of consecutive frames during PgDn: each picture's text area is the one before moved up
// 8 scan lines, so every other one shows its rows cut in half; the text captures of the same
// run show whole rows of the text and the status row on the bottom line.
TEST_F(Captures, ShotsShowPartRowsTextShowsWholeRows) {
  std::string script = "wait 4500ms\npress Enter\nwait 3500ms\npress PgDn\nwait 200ms\n";
  for (int i = 0; i < 4; ++i) script += "shot " + Path(std::to_string(i) + ".png") + "\n";
  for (int i = 0; i < 4; ++i) script += "text " + Path(std::to_string(i) + ".txt") + "\n";
  std::ofstream(Path("s.txt")) << script;
  testing::internal::CaptureStdout();
  const int code = LaunchApply({"--frontend", "headless", "--script", Path("s.txt"), "--max-seconds", "9.5"});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, pc::Runtime::kBreakExitCode);  // ended by the time limit, through its end path

  std::vector<std::vector<uint32_t>> shots;
  for (int i = 0; i < 4; ++i) {
    shots.push_back(ReadPng(Path(std::to_string(i) + ".png")));
    ASSERT_EQ(shots.back().size(), 720u * 400u) << i;
  }
  for (int i = 1; i < 4; ++i) {
    for (int y = 0; y < 384 - 8; ++y)
      for (int x = 0; x < 720; ++x)
        ASSERT_EQ(shots[static_cast<size_t>(i)][static_cast<size_t>(y * 720 + x)],
                  shots[static_cast<size_t>(i - 1)][static_cast<size_t>((y + 8) * 720 + x)])
            << "shot " << i << " line " << y;
  }
  int previousTop = -1;
  for (int i = 0; i < 4; ++i) {
    std::ifstream in(Path(std::to_string(i) + ".txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(CutBlanks(line));
    ASSERT_EQ(lines.size(), 25u);
    const int top = InfoRowAtTop(lines);
    EXPECT_GT(top, 0) << "capture " << i;
    EXPECT_GE(top, previousTop) << "capture " << i;
    EXPECT_LE(top - previousTop, previousTop < 0 ? 24 : 1) << "capture " << i;
    previousTop = top;
    EXPECT_NE(lines[24].find("vTX-vIEWER v2.0"), std::string::npos) << lines[24];
  }
}

// ---- the terminal ----

// apply in the terminal frontend: Enter opens the viewer, PgDn moves it 24 rows. While it
// moves, the screen shows whole rows of the text that only ever move on, the status row on
// the bottom line with the down arrow lit, and the meter's cells mirrored. A terminal of 24
// rows shows the screen's rows 3-25 under its note, so the status row stays in sight.
struct TerminalCase {
  unsigned short rows;
  int hidden;        // screen rows above what the terminal shows
  const char* note;  // on the terminal's first row, when it has one
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << "80x" << c.rows; }

class ViewerTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(ViewerTerminal, WholeRowsMovingOnUnderTheStatusRow) {
  const TerminalCase& c = GetParam();
  PtyApply pty(c.rows, 80, {"--max-seconds", "25"});
  ASSERT_TRUE(pty.started());
  const Term& term = pty.term;
  const int status = c.rows - 1, textFrom = c.note ? 1 : 0;  // terminal rows
  // The menu has faded in once its highlight is drawn; a moment later it takes keys.
  ASSERT_TRUE(pty.Until([](const Term& t) { return t.Row(21).find("iNFORMATiON") != std::string::npos; }, 15000));
  while (pty.Ms() < 5000) pty.Read(10);
  pty.Send("\r");
  ASSERT_TRUE(pty.Until([&](const Term& t) { return t.Row(status).find("vTX-vIEWER v2.0") != std::string::npos; }, 10000))
      << "the viewer did not open in time";
  if (c.note) {
    EXPECT_EQ(term.Row(0), c.note);
  }
  const long opened = pty.Ms();
  std::vector<int> tops;  // the text row at the top, each time it changed while moving
  int litFrames = 0, mirrored = 0, samples = 0;
  while (pty.Ms() - opened < 3000) {
    if (!pty.Read(10)) break;
    if (pty.Ms() - opened < 300) continue;
    if (tops.empty()) {
      pty.Send("\x1b[6~");  // PgDn
      tops.push_back(0);
    }
    std::vector<std::string> lines;
    for (int r = textFrom; r < status; ++r) lines.push_back(term.Row(r));
    const int top = InfoRowAtTop(lines, c.hidden);
    ++samples;
    if (top >= 0 && top != tops.back()) tops.push_back(top);
    EXPECT_NE(term.Row(status).find("vTX-vIEWER v2.0"), std::string::npos) << "bottom line: " << term.Row(status);
    if (top > 0 && top < 24 && term.Foreground(status, 39) != term.Foreground(status, 37)) ++litFrames;
    bool same = true;
    for (int col = 1; col <= 9; ++col) same = same && term.Cell(status, col) == term.Cell(status, 79 - col);
    mirrored += same;
  }
  pty.End(SIGTERM, 10000);  // ends through the program's end path
  ASSERT_FALSE(tops.empty());
  EXPECT_EQ(tops.back(), 24);
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]) << "the text went back";
  EXPECT_GT(tops.size(), 8u);  // seen on its way, not only at the end
  EXPECT_GT(litFrames, 0);
  EXPECT_EQ(mirrored, samples);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerTerminal,
                         testing::Values(TerminalCase{25, 0, nullptr},
                                         TerminalCase{24, 2, " terminal 80x24, screen 80x25: rows 3-25 show"}),
                         [](const auto& p) { return "rows" + std::to_string(p.param.rows); });

}  // namespace
}  // namespace applytest
