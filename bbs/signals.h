// What each signal does while a door runs. The first SIGHUP, SIGTERM, SIGINT or SIGQUIT is the end signal, so
// that the door leaves through its own end steps; a second one, or a crash, puts the terminal back (the
// local terminal's hooks), writes the log's last line and ends the process at once. SIGTSTP puts the
// terminal back before the stop, SIGCONT sets it up again for the door, SIGWINCH is noted.
#pragma once

namespace bbs {

void InstallSignalHandlers();

}  // namespace bbs
