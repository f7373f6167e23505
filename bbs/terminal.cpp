#include "bbs/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace bbs {

namespace {

volatile sig_atomic_t g_gone_signals = 0;
volatile sig_atomic_t g_raw_active = 0;
int g_raw_fd = -1;
struct termios g_saved {};

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void RestoreRaw() {
  if (g_raw_active) {
    tcsetattr(g_raw_fd, TCSANOW, &g_saved);
    g_raw_active = 0;
  }
}

void OnEndSignal(int sig) {
  if (g_gone_signals > 0) {
    RestoreRaw();
    _exit(128 + sig);
  }
  g_gone_signals = g_gone_signals + 1;
}

void OnFatalSignal(int sig) {
  RestoreRaw();
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_old_fatal[i], nullptr);
  raise(sig);
}

}  // namespace

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void EnterRawMode(int fd) {
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0) return;
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &fatal, &g_old_fatal[i]);
  std::atexit(RestoreTerminal);

  struct termios raw = g_saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw_fd = fd;
  if (tcsetattr(fd, TCSANOW, &raw) == 0) g_raw_active = 1;
}

void RestoreTerminal() { RestoreRaw(); }

bool CallerGoneBySignal() { return g_gone_signals > 0; }

int KeyInput::Poll() {
  const int64_t now = NowMs();
  if (last_key_ms_ < 0) last_key_ms_ = now;
  if (gone_reason_.empty() && CallerGoneBySignal()) gone_reason_ = "hung up";
  if (!gone_reason_.empty()) return kGoneKey;
  if (pos_ < len_) {
    last_key_ms_ = now;
    return buffer_[pos_++];
  }

  if (activity_ != seen_activity_) {
    seen_activity_ = activity_;
    streak_start_ms_ = now;
    wait_ms_ = 0;
  } else if (now - streak_start_ms_ >= 10) {
    wait_ms_ = wait_ms_ == 0 ? 1 : (wait_ms_ * 2 > 16 ? 16 : wait_ms_ * 2);
  }

  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait_ms_);
  if (ready > 0) {
    ssize_t n;
    do n = ::read(fd_, buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
      pos_ = 1;
      len_ = static_cast<size_t>(n);
      last_key_ms_ = NowMs();
      wait_ms_ = 0;
      seen_activity_ = ~uint64_t{0};
      return buffer_[0];
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      gone_reason_ = "input ended";
      return kGoneKey;
    }
  } else if (ready < 0 && errno != EINTR) {
    gone_reason_ = "input failed";
    return kGoneKey;
  }
  if (idle_ms_ > 0 && NowMs() - last_key_ms_ >= idle_ms_) {
    gone_reason_ = "idle";
    return kGoneKey;
  }
  return 0;
}

}  // namespace bbs
