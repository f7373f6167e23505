#include "common/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace signals {

namespace {

constexpr int kSignals = NSIG;

std::atomic<int> g_action[kSignals];
std::atomic<bool> g_taken[kSignals];
std::atomic<bool> g_noted[kSignals];
struct sigaction g_before[kSignals];  // written before the signal is taken, read only after

std::atomic<int> g_end_signal{0};
std::atomic<bool> g_stopping{false};  // inside the stop, which takes the terminal again once it is over
std::atomic<void (*)()> g_leave{nullptr};
std::atomic<void (*)()> g_resume{nullptr};
std::atomic<void (*)(int, int)> g_last_words{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<void (*)()>::is_always_lock_free && std::atomic<void (*)(int, int)>::is_always_lock_free);

bool Valid(int sig) { return sig > 0 && sig < kSignals; }

void Leave() {
  if (auto leave = g_leave.load()) leave();
}
void Resume() {
  if (auto resume = g_resume.load()) resume();
}
void LastWords(int sig, int first) {
  if (auto say = g_last_words.load()) say(sig, first);
}

void OnSignal(int sig);

// No flags: a wait the signal interrupts returns, so that its caller looks at what came. Nothing else is
// blocked while the handler runs: a SIGCONT must reach it during the stop.
void Install(int sig, void (*handler)(int), struct sigaction* before = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, before);
}

// Ends the process with sig once the handler returns: it is pending until then.
void EndBy(int sig, const struct sigaction& action) {
  sigaction(sig, &action, nullptr);
  raise(sig);
}

void EndAtOnce(int sig, int first) {
  Leave();
  LastWords(sig, first);
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  EndBy(sig, by_default);
}

void Crash(int sig) {
  Leave();
  LastWords(sig, 0);
  struct sigaction before = g_before[sig];
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) before.sa_handler = SIG_DFL;
  EndBy(sig, before);
}

// The stop happens inside raise(), so what follows it runs once the process is continued, and also when the
// kernel drops the stop (a process group no shell controls is never stopped).
void Stop(int sig) {
  g_stopping = true;
  Leave();
  Install(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  Install(sig, OnSignal);
  g_stopping = false;
  Resume();
}

void OnSignal(int sig) {
  const int saved_errno = errno;
  switch (static_cast<Action>(g_action[sig].load())) {
    case Action::kEnd: {
      int first = 0;
      if (!g_end_signal.compare_exchange_strong(first, sig)) EndAtOnce(sig, first);
      break;
    }
    case Action::kEndOnce: {
      int none = 0;
      g_end_signal.compare_exchange_strong(none, sig);
      break;
    }
    case Action::kNote:
      g_noted[sig] = true;
      break;
    case Action::kCrash:
      Crash(sig);
      break;
    case Action::kStop:
      Stop(sig);
      break;
    case Action::kContinue:
      if (!g_stopping) Resume();
      break;
  }
  errno = saved_errno;
}

}  // namespace

void Handle(int sig, Action action) {
  if (!Valid(sig)) return;
  g_action[sig] = static_cast<int>(action);
  if (!g_taken[sig].exchange(true)) Install(sig, OnSignal, &g_before[sig]);
}

void HandleIfDefault(int sig, Action action) {
  if (!Valid(sig)) return;
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) Handle(sig, action);
}

void Release(int sig) {
  if (!Valid(sig) || !g_taken[sig]) return;
  sigaction(sig, &g_before[sig], nullptr);
  g_taken[sig] = false;
}

int EndSignal() { return g_end_signal; }

void ForgetEnd() { g_end_signal = 0; }

bool Take(int sig) { return Valid(sig) && g_noted[sig].exchange(false); }

void SetTerminalHooks(void (*leave)(), void (*resume)()) {
  g_leave = leave;
  g_resume = resume;
}

void SetLastWords(void (*last_words)(int sig, int first)) { g_last_words = last_words; }

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void AppendName(char* text, size_t size, int sig) {
  if (size == 0) return;
  size_t n = strnlen(text, size - 1);
  const auto put = [&](const char* s) {
    while (*s && n + 1 < size) text[n++] = *s++;
  };
  if (const char* abbreviation = sigabbrev_np(sig)) {
    put("SIG");
    put(abbreviation);
  } else {
    put("signal ");
    char digits[4] = {static_cast<char>('0' + sig / 100 % 10), static_cast<char>('0' + sig / 10 % 10),
                      static_cast<char>('0' + sig % 10), 0};
    put(digits + (sig < 10 ? 2 : sig < 100 ? 1 : 0));
  }
  text[n] = 0;
}

std::string Name(int sig) {
  char name[32] = "";
  AppendName(name, sizeof name, sig);
  return name;
}

}  // namespace signals
