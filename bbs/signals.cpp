#include "bbs/signals.h"

#include <csignal>
#include <cstring>

#include "bbs/log.h"
#include "common/signals.h"

namespace bbs {

namespace {

// The log's last line (async-signal-safe).
void SayLastWords(int sig, int first) {
  char text[160] = "";
  if (first == 0) {
    strncat(text, "the host crashed: ", sizeof text - 1);
    signals::AppendName(text, sizeof text, sig);
  } else {
    strncat(text, "the host ended at once, without the door's end steps, on a second signal: ", sizeof text - 1);
    signals::AppendName(text, sizeof text, sig);
    strncat(text, " after ", sizeof text - strlen(text) - 1);
    signals::AppendName(text, sizeof text, first);
  }
  LogLastWords(text);
}

}  // namespace

void InstallSignalHandlers() {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) signals::Handle(sig, signals::Action::kEnd);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signals::Handle(sig, signals::Action::kCrash);
  signals::Handle(SIGTSTP, signals::Action::kStop);
  signals::Handle(SIGCONT, signals::Action::kContinue);
  signals::Handle(SIGWINCH, signals::Action::kNote);
  signals::SetLastWords(SayLastWords);
  signals::IgnoreBrokenPipe();
}

}  // namespace bbs
