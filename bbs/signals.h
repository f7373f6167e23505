// The process's signals while a door runs. The first SIGHUP, SIGTERM, SIGINT or SIGQUIT is noted, so that
// the door leaves through its own end steps; a second one, or a crash, puts the terminal back (the hooks
// below) and ends the process at once. SIGTSTP puts the terminal back before the stop, SIGCONT sets it up
// again for the door, SIGWINCH is noted.
#pragma once
#include <string>

namespace bbs {

// "SIGTERM", "SIGHUP", ...
std::string SignalName(int sig);

// Once a process; later calls do nothing.
void InstallSignalHandlers();

// For the rest of the process (its callers' processes too), a write past the file size limit (ulimit -f)
// fails with EFBIG, which the file's writer reports, instead of SIGXFSZ ending the process halfway.
void IgnoreFileSizeSignal();

// The first end signal that came, 0 while none did.
int EndSignal();
// True once after each SIGWINCH.
bool TakeResize();

// What the handlers call; both must be async-signal-safe. leave: give the terminal back as it was before the
// door (modes, colours, cursor); resume: set it up for the door again. Null: nothing to do.
void SetTerminalHooks(void (*leave)(), void (*resume)());

}  // namespace bbs
