// The child's side of a test that runs a frontend on a pseudo-terminal: the terminal becomes
// its controlling terminal and standard streams, in a UTF-8 locale, with no display to open
// a window on and no sound device.
#pragma once
#include <stdlib.h>
#include <unistd.h>
#include <utmp.h>

namespace pty_test {

// In the forked child; ends the child at once when the terminal cannot be taken.
inline void BecomeTerminalChild(int master, int slave) {
  close(master);
  if (login_tty(slave) != 0) _exit(126);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace pty_test
