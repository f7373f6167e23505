// SIGINT and SIGTERM while the launcher runs a program: the first asks the program to end
// through its end path (at the next frame), a second ends the process as the signal would,
// once the restores registered here (the terminal's modes) and the handler from before have run.
#pragma once
#include "pc/frontend.h"

namespace pc {

class EndSignals : public Frontend {
 public:
  EndSignals();   // installs the handlers
  ~EndSignals() override;  // and puts back the ones from before
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  void Poll(Controls& controls) override;

  // An async-signal-safe procedure the second signal runs before the process ends; one at a time
  // (nullptr: none).
  static void SetRestore(void (*restore)());
};

// For the rest of the process, a write past the file size limit (ulimit -f) fails with EFBIG,
// which the stand-in DOS reports as a full disk, instead of SIGXFSZ ending the process with the
// program's work unsaved and the terminal raw.
void IgnoreFileSizeSignal();

}  // namespace pc
