// The viewer as the frontends show it: headless captures during a scroll (the picture in
// part-rows, the text in whole rows), and the terminal on a real pseudo-terminal read back
// through libvterm.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apply/resources/resources.h"
#include "common/cp437.h"
#include "pc/dos.h"
#include "pc/frontend/launcher.h"
#include "pc/machine.h"
#include "tests/frontend/pty_child.h"

namespace applytest {
namespace {

int Launch(std::vector<std::string> args) {
  args.insert(args.begin(), "apply");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return pc::RunLauncher(static_cast<int>(args.size()), argv.data(), kProgram);
}

// InfoText row r (0-based) as UTF-8, trailing blanks cut.
std::string InfoRow(int r) {
  std::string s;
  for (int c = 0; c < 80; ++c) cp437::AppendUtf8(s, cp437::ToUnicode(InfoText[(r * 80 + c) * 2]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text rows (trailing blanks cut) show InfoText from some row on; that row, or -1.
int InfoRowAtTop(const std::vector<std::string>& lines) {
  for (int top = 0; top + 24 <= 157; ++top) {
    bool all = true;
    for (int r = 0; r < 24 && all; ++r) all = lines[static_cast<size_t>(r)] == InfoRow(top + r);
    if (all) return top;
  }
  return -1;
}

std::string Cut(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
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
  const int code = Launch({"--frontend", "headless", "--script", Path("s.txt"), "--max-seconds", "9.5"});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, pc::Machine::kBreakExitCode);  // ended by the time limit, through its end path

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
    for (std::string line; std::getline(in, line);) lines.push_back(Cut(line));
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

struct Term {
  Term() : vt(vterm_new(25, 80)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Term() { vterm_free(vt); }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;
  std::string Row(int row) const {
    std::string text;
    for (int col = 0; col < 80; ++col) text += Cell(row, col);
    return Cut(text);
  }
  std::string Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    std::string s;
    cp437::AppendUtf8(s, cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ');
    return s;
  }
  uint32_t Foreground(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    vterm_screen_convert_color_to_rgb(screen, &cell.fg);
    return static_cast<uint32_t>(cell.fg.rgb.red << 16 | cell.fg.rgb.green << 8 | cell.fg.rgb.blue);
  }
  VTerm* vt;
  VTermScreen* screen;
};

// apply in the terminal frontend: Enter opens the viewer, PgDn moves it 24 rows. While it
// moves, the screen shows whole rows of the text that only ever move on, the status row on
// the bottom line with the down arrow lit, and the meter's cells mirrored.
TEST(ViewerTerminal, WholeRowsMovingOnUnderTheStatusRow) {
  winsize size{25, 80, 0, 0};
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    pty_test::BecomeTerminalChild(master, slave);
    _exit(Launch({"--frontend", "terminal", "--max-seconds", "25"}));
  }
  close(slave);
  Term term;
  enum class Step { kMenu, kOpening, kMoving, kDone } step = Step::kMenu;
  std::vector<int> tops;  // the text row at the top, each time it changed while moving
  int litFrames = 0, mirrored = 0, samples = 0;
  const auto start = std::chrono::steady_clock::now();
  auto since = start;
  const auto elapsed = [](auto from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
  };
  while (step != Step::kDone && elapsed(start) < 30000) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      vterm_input_write(term.vt, buffer, static_cast<size_t>(n));
    }
    switch (step) {
      case Step::kMenu:
        // The menu has faded in once its highlight is drawn; a moment later it takes keys.
        if (term.Row(21).find("iNFORMATiON") != std::string::npos && elapsed(start) > 5000) {
          ASSERT_EQ(write(master, "\r", 1), 1);
          step = Step::kOpening;
        }
        break;
      case Step::kOpening:
        if (term.Row(24).find("vTX-vIEWER v2.0") != std::string::npos) {
          since = std::chrono::steady_clock::now();
          step = Step::kMoving;
        }
        break;
      case Step::kMoving: {
        const long ms = elapsed(since);
        if (ms > 300 && tops.empty()) {
          ASSERT_EQ(write(master, "\x1b[6~", 4), 4);  // PgDn
          tops.push_back(0);
        }
        if (tops.empty()) break;
        std::vector<std::string> lines;
        for (int r = 0; r < 25; ++r) lines.push_back(term.Row(r));
        const int top = InfoRowAtTop(lines);
        ++samples;
        if (top >= 0 && top != tops.back()) tops.push_back(top);
        EXPECT_NE(lines[24].find("vTX-vIEWER v2.0"), std::string::npos) << "bottom line: " << lines[24];
        if (top > 0 && top < 24 && term.Foreground(24, 39) != term.Foreground(24, 37)) ++litFrames;
        bool same = true;
        for (int c = 1; c <= 9; ++c) same = same && term.Cell(24, c) == term.Cell(24, 79 - c);
        mirrored += same;
        if (ms > 3000) step = Step::kDone;
        break;
      }
      case Step::kDone: break;
    }
  }
  kill(pid, SIGTERM);  // ends through the program's end path
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_EQ(step, Step::kDone) << "the viewer did not open in time";
  ASSERT_FALSE(tops.empty());
  EXPECT_EQ(tops.back(), 24);
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]) << "the text went back";
  EXPECT_GT(tops.size(), 8u);  // seen on its way, not only at the end
  EXPECT_GT(litFrames, 0);
  EXPECT_EQ(mirrored, samples);
}

}  // namespace
}  // namespace applytest
