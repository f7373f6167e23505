#include "pc/frontend/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/signals.h"
#include "common/synchronized_output.h"

namespace pc {
namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// What the signal handlers and the exit hook need: plain data, so they stay async-signal-safe.
struct termios gSaved, gRawModes;
volatile sig_atomic_t gRaw = 0;
volatile sig_atomic_t gInUse = 0;  // the frontend shows the program: raw again after a stop
volatile sig_atomic_t gRedraw = 0;  // continued after a stop: the whole screen again
bool gHooksInstalled = false;

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Restore() {
  if (!gRaw) return;
  gRaw = 0;
  // Signal-safe: write and tcsetattr only. An update cut short by a signal ends first.
  ssize_t ignored = write(STDOUT_FILENO, termsync::kEnd.data(), termsync::kEnd.size());
  ignored = write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  (void)ignored;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
}

// Continued after a stop: raw mode and the program's screen again, drawn whole at the next frame.
void Resume() {
  if (!gInUse) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &gRawModes);
  ssize_t ignored = write(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
  (void)ignored;
  gRaw = 1;
  gRedraw = 1;
}

void InstallHooks() {
  if (gHooksInstalled) return;
  gHooksInstalled = true;
  std::atexit(Restore);
  using signals::Action;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGQUIT}) signals::Handle(sig, Action::kCrash);
  // SIGINT and SIGTERM: when nobody ends the program on them (the launcher does) they would leave the
  // terminal raw.
  for (int sig : {SIGINT, SIGTERM}) signals::HandleIfDefault(sig, Action::kCrash);
  signals::Handle(SIGWINCH, Action::kNote);
  // Ctrl+Z reaches the program as a key; a stop from outside gives the shell its terminal back first
  signals::Handle(SIGTSTP, Action::kStop);
  signals::Handle(SIGCONT, Action::kContinue);
}

// The terminal's size in cells, or nothing when it does not say.
std::optional<std::pair<int, int>> TerminalSize() {
  struct winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return std::make_pair(int{size.ws_col}, int{size.ws_row});
}

}  // namespace

bool TerminalFrontend::Usable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

TerminalFrontend::TerminalFrontend(Charset encoding) : screen_(encoding, TerminalColourDepth()) {}

std::unique_ptr<TerminalFrontend> TerminalFrontend::Open(const std::string& name, Charset encoding) {
  std::unique_ptr<TerminalFrontend> t(new TerminalFrontend(encoding));
  std::string audioError;
  if (!t->audio_.Open(audioError)) {
    std::fprintf(stderr, "%s: no sound device (%s); running silent\n", name.c_str(), audioError.c_str());
  }
  t->name_ = name;
  t->TakeSize();
  if (tcgetattr(STDIN_FILENO, &gSaved) == 0) {
    InstallHooks();
    struct termios raw = gSaved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | INPCK | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    gRawModes = raw;
    gRaw = 1;
    gInUse = 1;
    signals::SetTerminalHooks(Restore, Resume);  // for a crash, a second end signal, a stop
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);  // keys typed ahead stay for the program
  }
  WriteAll(kEnter);
  return t;
}

TerminalFrontend::~TerminalFrontend() {
  gInUse = 0;
  signals::SetTerminalHooks(nullptr, nullptr);
  Restore();
  audio_.Close();
  // Said where it stays in sight, once the terminal shows its own screen again.
  if (tooSmall_) {
    std::fprintf(stderr, "%s: the terminal was %dx%d, smaller than the 80x25 screen: part of it did not show\n",
                 name_.c_str(), tooSmall_->first, tooSmall_->second);
  }
}

void TerminalFrontend::TakeSize() {
  const auto size = TerminalSize();
  if (!size) return;
  screen_.Resize(size->first, size->second);
  if (!screen_.Fits()) tooSmall_ = size;
}

// Each frame's update is one synchronized update: a terminal that paints meanwhile shows the
// frame before, never half of this one.
void TerminalFrontend::Present(const Frame& frame) {
  std::string update;
  const bool resized = signals::Take(SIGWINCH);
  if (resized || gRedraw) {
    gRedraw = 0;
    update = "\x1b[0m\x1b[2J";
    screen_.Invalidate();
    TakeSize();
  }
  update += screen_.Update(Resolve(frame), frame.Cursor());
  if (update.empty()) return;
  update.insert(0, termsync::kBegin);
  update += termsync::kEnd;
  WriteAll(update);
}

void TerminalFrontend::Audio(const int16_t* samples, size_t count) { audio_.Queue(samples, count); }

void TerminalFrontend::Poll(Controls& controls) {
  const uint64_t now = controls.NowNs();
  char buffer[256];
  while (true) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    input_.Feed(std::string_view(buffer, static_cast<size_t>(n)), now);
  }
  input_.Tick(now);
  for (const KeyEvent& e : input_.Take()) {
    switch (e.kind) {
      case KeyEvent::Kind::kDown: controls.KeyDown(e.key); break;
      case KeyEvent::Kind::kUp: controls.KeyUp(e.key); break;
      case KeyEvent::Kind::kCtrlBreak: controls.CtrlBreak(); break;
      case KeyEvent::Kind::kEnd:
        if (!endAsked_) controls.RequestEnd();
        endAsked_ = true;
        break;
    }
  }
}

}  // namespace pc
