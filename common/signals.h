// The process's signals, for every program here: one handler takes each signal a program hands it, and what
// that signal then does is set per signal. Everything the handler does is async-signal-safe.
//
// The end: the first end signal is noted (EndSignal), so that the program leaves through its own end steps;
// a second one gives the terminal back, says the last words and ends the process at once. A crash does the
// same and goes on to what the signal did before. A stop from outside gives the terminal back first, and the
// process takes it again once it is continued.
#pragma once
#include <cstddef>
#include <string>

namespace signals {

enum class Action {
  kEnd,       // the end signal when it is the first; a second end signal ends the process at once, as it
              // would by default
  kEndOnce,   // the end signal when it is the first; later ones change nothing (a server ending its calls)
  kNote,      // noted, for Take (a resize; a child's end, to wake a wait)
  kCrash,     // ends the process at once: the terminal given back, the last words, then the signal's action
              // from before (its default when it was ignored)
  kStop,      // SIGTSTP: the terminal given back, the stop; taken again when continued
  kContinue,  // SIGCONT: the terminal taken again, also after a stop no handler saw (SIGSTOP)
};

// From now on sig does what action says. The action sig had before the first Handle is kept for Release
// and for a crash to go on to.
void Handle(int sig, Action action);
// As Handle, but only while sig has its default action: one ignored or handled elsewhere stays so.
void HandleIfDefault(int sig, Action action);
// sig's action from before the first Handle of it back.
void Release(int sig);

// The first end signal that came, 0 while none did. Readable from anywhere, also from a handler.
int EndSignal();
// As though no end signal had come: a new run in this process, or a process a server has just started.
void ForgetEnd();

// True once after each time a kNote signal came.
bool Take(int sig);

// leave gives the terminal back as it was before the program (modes, colours, cursor); resume sets it up
// for the program again. Both must be async-signal-safe; null: nothing to do. One pair for the process.
void SetTerminalHooks(void (*leave)(), void (*resume)());

// What the process says as it ends at once, after the terminal is given back: sig ends it, and first is
// the end signal that came before (0 for a crash). Must be async-signal-safe; null: nothing.
void SetLastWords(void (*last_words)(int sig, int first));

// For the rest of the process and the processes it starts, a write past the file size limit (ulimit -f)
// fails with EFBIG, which the file's writer reports, instead of SIGXFSZ ending the process halfway.
void IgnoreFileSizeSignal();
// A write to a closed pipe or socket fails with EPIPE instead of ending the process.
void IgnoreBrokenPipe();

// "SIGSEGV", or "signal N", appended to the zero-terminated text in a buffer of size bytes, cut to fit
// (async-signal-safe).
void AppendName(char* text, size_t size, int sig);
// "SIGTERM", "SIGHUP", ...
std::string Name(int sig);

}  // namespace signals
