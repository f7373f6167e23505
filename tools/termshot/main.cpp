// termshot OUT.png SECONDS COMMAND [ARGS...]
// Runs a command on an 80x25 pseudo-terminal for SECONDS, reads what it drew the way a caller's ANSI
// terminal shows it (code page 437, through libvterm, as the door tests read it), and draws that screen
// through the stand-in VGA with its ROM font and colours as a 720x400 PNG; then presses a key and lets the
// command end. For the README's picture of the door in a terminal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "pc/frontend/png.h"
#include "pc/vga.h"
#include "tests/bbs/vt_screen.h"

namespace {

constexpr int kRows = 25, kCols = 80;

// ANSI's colour numbers (red 1, ..., blue 4) as the PC's (blue 1, ..., red 4).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t Attribute(const doortest::CellLook& look) {
  int fg = look.fg < 0 ? 7 : look.fg, bg = look.bg < 0 ? 0 : look.bg;
  uint8_t f = fg < 8 ? kPcColour[fg] : static_cast<uint8_t>(kPcColour[fg & 7] + 8);
  if (look.bold && f < 8) f = static_cast<uint8_t>(f + 8);
  const uint8_t b = kPcColour[bg & 7];
  return static_cast<uint8_t>(b << 4 | f);
}

uint8_t Character(const std::string& utf8) {
  if (utf8.empty()) return ' ';
  size_t at = 0;
  const int byte = cp437::FromUnicode(cp437::DecodeUtf8(utf8, at));
  return byte < 0 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(byte);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const double seconds = argc > 3 ? std::strtod(argv[2], &end) : 0;
  if (argc < 4 || end == argv[2] || *end != 0 || seconds <= 0) {
    const bool help = argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help");
    std::fprintf(help ? stdout : stderr,
                 "usage: termshot OUT.png SECONDS COMMAND [ARGS...]\n"
                 "Runs COMMAND on an 80x25 terminal for SECONDS and draws its screen (code page 437)\n"
                 "through the stand-in VGA as a 720x400 PNG.\n");
    return help ? 0 : 2;
  }
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("termshot: forkpty");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    std::perror("termshot: exec");
    _exit(127);
  }
  doortest::VtScreen screen(true);
  const auto start = std::chrono::steady_clock::now();
  const auto pump = [&](double until) {
    while (Since(start) < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      screen.Feed(buffer, static_cast<size_t>(n));
    }
  };
  pump(seconds);
  pc::Vga vga;
  vga.SetMode3();
  vga.SetCursorOff(true);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const doortest::CellLook look = screen.Cell(r, c);
      uint8_t* cell = vga.TextMemory() + 2 * (r * kCols + c);
      cell[0] = Character(look.text);
      cell[1] = Attribute(look);
    }
  }
  vga.FrameStart();
  vga.RetraceStart();
  std::vector<uint32_t> pixels;
  vga.Render(pixels);
  const bool written = pc::WritePng(argv[1], pixels, pc::Vga::kWidth, pc::Vga::kHeight);
  [[maybe_unused]] const ssize_t key = write(master, "x", 1);
  pump(seconds + 5);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(master);
  if (!written) std::fprintf(stderr, "termshot: cannot write %s\n", argv[1]);
  return written ? 0 : 1;
}
