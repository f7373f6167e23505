#include "common/job_control.h"

#include <cerrno>
#include <csignal>

namespace job_control {

namespace {

void (*volatile g_leave)() = nullptr;
void (*volatile g_resume)() = nullptr;
volatile sig_atomic_t g_stopping = 0;  // inside OnStop, which resumes once the stop is over

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// The stop happens inside raise(), so what follows it runs once the process is continued, and also
// when the kernel drops the stop (a process group no shell controls is never stopped).
void OnStop(int sig) {
  const int saved_errno = errno;
  g_stopping = 1;
  if (auto leave = g_leave) leave();
  Handle(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  Handle(sig, OnStop);
  g_stopping = 0;
  if (auto resume = g_resume) resume();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (!g_stopping)
    if (auto resume = g_resume) resume();
  errno = saved_errno;
}

}  // namespace

void Install(void (*leave)(), void (*resume)()) {
  g_leave = leave;
  g_resume = resume;
  Handle(SIGTSTP, OnStop);
  Handle(SIGCONT, OnContinue);
}

}  // namespace job_control
