#include "bbs/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "common/signals.h"
#include "common/synchronized_output.h"

namespace bbs {

namespace {

// One terminal at a time; the signal handlers reach it through these.
volatile sig_atomic_t g_raw_wanted = 0;
int g_tty_fd = -1;
int g_reset_fd = -1;
struct termios g_saved {};
struct termios g_raw {};

// Async-signal-safe: the modes from before the door, its colours and the cursor back (and an update cut short
// ended).
void Leave() {
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_saved);
  if (g_reset_fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(g_reset_fd, termsync::kEnd.data(), termsync::kEnd.size());
    n = ::write(g_reset_fd, kTerminalDefaults, sizeof kTerminalDefaults - 1);
  }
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

LocalTerminal::LocalTerminal(int in_fd, int out_fd, Charset charset, bool synchronized)
    : FdLine(in_fd, out_fd, charset), synchronized_(synchronized && isatty(out_fd)) {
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
  // An update the terminal has not taken the end of is ended, as far as the terminal takes it now.
  const std::string rest = updates_.Rest();
  if (!rest.empty()) [[maybe_unused]] const ssize_t n = FdLine::Send(rest);
  signals::SetTerminalHooks(nullptr, nullptr);
  RestoreAtExit();
  g_tty_fd = -1;
  g_reset_fd = -1;
}

ssize_t SynchronizedUpdates::Send(std::string_view bytes, const std::function<ssize_t(std::string_view)>& send) {
  if (!owed_.empty()) {
    const ssize_t n = send(owed_);
    if (n < 0) return n;
    owed_.erase(0, static_cast<size_t>(n));
    if (!owed_.empty()) return 0;
  }
  if (bytes.empty()) return 0;
  std::string framed(open_ ? std::string_view() : termsync::kBegin);
  const size_t head = framed.size();
  framed += bytes;
  framed += termsync::kEnd;
  const ssize_t n = send(framed);
  if (n <= 0) return n;
  const auto sent = static_cast<size_t>(n);
  if (sent < head) {  // part of the beginning: the rest first, then this update
    owed_ = framed.substr(sent, head - sent);
    open_ = true;
    return 0;
  }
  const size_t taken = std::min(sent - head, bytes.size());
  open_ = taken < bytes.size();
  if (!open_) owed_ = framed.substr(sent);  // what is left of the end
  return static_cast<ssize_t>(taken);
}

std::string SynchronizedUpdates::Rest() const {
  return owed_ + std::string(open_ ? termsync::kEnd : std::string_view());
}

ssize_t LocalTerminal::Send(std::string_view bytes) {
  if (!synchronized_) return FdLine::Send(bytes);
  return updates_.Send(bytes, [this](std::string_view b) { return FdLine::Send(b); });
}

}  // namespace bbs
