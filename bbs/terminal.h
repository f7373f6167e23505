// The line of a caller at this terminal: raw mode for as long as the door runs, given back on every way out
// (crash, second signal and stop included, with the terminal's own colours and the cursor shown) and set up
// again after the process is continued.
#pragma once
#include "bbs/line.h"

namespace bbs {

class LocalTerminal : public FdLine {
 public:
  // in_fd: the terminal the keys come from (raw mode when it is one); out_fd: where the door's output goes.
  LocalTerminal(int in_fd, int out_fd, Charset charset);
  // Gives the terminal back.
  ~LocalTerminal() override;
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;
};

// What the shell after the door should find: the terminal's own colours and the cursor shown.
inline constexpr const char kTerminalDefaults[] = "\x1b[0m\x1b[?25h";

}  // namespace bbs
