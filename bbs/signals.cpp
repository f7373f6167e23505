#include "bbs/signals.h"

#include "bbs/log.h"
#include "common/job_control.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace bbs {

namespace {

volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_resized = 0;
void (*volatile g_leave)() = nullptr;
void (*volatile g_resume)() = nullptr;

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void Leave() {
  if (auto leave = g_leave) leave();
}
void Resume() {
  if (auto resume = g_resume) resume();
}

void Handle(int sig, void (*handler)(int), struct sigaction* old = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, old);
}

// "SIGSEGV", or "signal N", at the end of text (async-signal-safe).
void AppendSignalName(char* text, size_t size, int sig) {
  size_t n = strlen(text);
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

void OnEndSignal(int sig) {
  if (g_end_signal != 0) {
    Leave();
    char text[160] = "the host ended at once, without the door's end steps, on a second signal: ";
    AppendSignalName(text, sizeof text, sig);
    strncat(text, " after ", sizeof text - strlen(text) - 1);
    AppendSignalName(text, sizeof text, g_end_signal);
    LogLastWords(text);
    _exit(128 + sig);
  }
  g_end_signal = sig;
}

void OnFatalSignal(int sig) {
  Leave();
  char text[96] = "the host crashed: ";
  AppendSignalName(text, sizeof text, sig);
  LogLastWords(text);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_old_fatal[i], nullptr);
  raise(sig);
}

void OnResize(int) { g_resized = 1; }

}  // namespace

void InstallSignalHandlers() {
  static bool installed = false;  // once: the actions from before are what a crash goes on to
  if (installed) return;
  installed = true;
  for (int sig : kEndSignals) Handle(sig, OnEndSignal);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    Handle(kFatalSignals[i], OnFatalSignal, &g_old_fatal[i]);
  job_control::Install(Leave, Resume);
  Handle(SIGWINCH, OnResize);
  signal(SIGPIPE, SIG_IGN);
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

std::string SignalName(int sig) {
  char name[32] = "";
  AppendSignalName(name, sizeof name, sig);
  return name;
}

int EndSignal() { return g_end_signal; }

bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

void SetTerminalHooks(void (*leave)(), void (*resume)()) {
  g_leave = leave;
  g_resume = resume;
}

}  // namespace bbs
