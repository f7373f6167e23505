#include "bbs/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "common/signals.h"

namespace bbs {

namespace {

// One terminal at a time; the signal handlers reach it through these.
volatile sig_atomic_t g_raw_wanted = 0;
int g_tty_fd = -1;
int g_reset_fd = -1;
struct termios g_saved {};
struct termios g_raw {};

// Async-signal-safe: the modes from before the door, its colours and the cursor back.
void Leave() {
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_saved);
  if (g_reset_fd >= 0) [[maybe_unused]] const ssize_t n = ::write(g_reset_fd, kTerminalDefaults, sizeof kTerminalDefaults - 1);
}

// Async-signal-safe: raw mode again, after a stop or when someone else changed the modes meanwhile.
void Resume() {
  if (g_raw_wanted && g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_raw);
}

void RestoreAtExit() {
  if (!g_raw_wanted) return;
  g_raw_wanted = 0;
  tcsetattr(g_tty_fd, TCSANOW, &g_saved);
}

}  // namespace

LocalTerminal::LocalTerminal(int in_fd, int out_fd, Charset charset) : FdLine(in_fd, out_fd, charset) {
  if (isatty(out_fd)) g_reset_fd = write_fd();
  if (isatty(in_fd) && tcgetattr(in_fd, &g_saved) == 0) {
    g_raw = g_saved;
    cfmakeraw(&g_raw);
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    g_tty_fd = in_fd;
    static bool registered = false;
    if (!registered) std::atexit(RestoreAtExit);
    registered = true;
    if (tcsetattr(in_fd, TCSANOW, &g_raw) == 0) g_raw_wanted = 1;
  }
  signals::SetTerminalHooks(Leave, Resume);
}

LocalTerminal::~LocalTerminal() {
  signals::SetTerminalHooks(nullptr, nullptr);
  RestoreAtExit();
  g_tty_fd = -1;
  g_reset_fd = -1;
}

}  // namespace bbs
