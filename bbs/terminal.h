// The line of a caller at this terminal: raw mode for as long as the door runs, given back on every way out
// (crash, second signal and stop included, with the terminal's own colours and the cursor shown) and set up
// again after the process is continued.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "bbs/line.h"

namespace bbs {

// Output as synchronized updates: what one send gives a line is one update, between a begin and an end marker.
// A line may take only part of what it is given; an update it took in part goes on at the next send without a
// new beginning, and a marker it took in part is finished before anything else.
class SynchronizedUpdates {
 public:
  // send takes what it can of its bytes now: the count taken, 0 when it takes nothing for the moment, -1 once
  // the line has gone. Returns the count of bytes taken, as send would.
  ssize_t Send(std::string_view bytes, const std::function<ssize_t(std::string_view)>& send);
  // What ends the update now, when one is begun and not ended.
  std::string Rest() const;

 private:
  bool open_ = false;  // an update is begun and not yet ended
  std::string owed_;   // what the line has not taken yet of a marker it took in part
};

class LocalTerminal : public FdLine {
 public:
  // in_fd: the terminal the keys come from (raw mode when it is one); out_fd: where the door's output goes.
  // synchronized: each batch of output the terminal takes is one synchronized update, so that it never
  // paints a frame half drawn (for this machine's own terminal at full speed: a paced line is meant to be
  // seen coming in, and a caller a BBS hands over may have a terminal that shows what it does not know).
  LocalTerminal(int in_fd, int out_fd, Charset charset, bool synchronized);
  // Gives the terminal back.
  ~LocalTerminal() override;
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  ssize_t Send(std::string_view bytes) override;

 private:
  bool synchronized_;
  SynchronizedUpdates updates_;
};

// What the shell after the door should find: the terminal's own colours and the cursor shown.
inline constexpr const char kTerminalDefaults[] = "\x1b[0m\x1b[?25h";

}  // namespace bbs
