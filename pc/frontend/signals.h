// SIGINT and SIGTERM while the launcher runs a program: the first asks the program to end through its end
// path (at the next frame); a second ends the process at once, the terminal given back first (the
// process's signals, common/signals.h).
#pragma once
#include "pc/frontend.h"

namespace pc {

class EndSignals : public Frontend {
 public:
  EndSignals();            // takes the two signals, no end signal come yet
  ~EndSignals() override;  // and puts back what they did before
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  void Poll(Controls& controls) override;
};

}  // namespace pc
