// The launcher's signal handling on a machine of its own: a first SIGTERM ends the program
// through its end path.
#include "pc/frontend/signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"

namespace {

int gExitRuns = 0;
void ExitA() { ++gExitRuns; }

TEST(ProgramEnd, SignalEndsThroughTheEndPath) {
  pc::EndSignals signals;
  pc::Machine m({}, signals);
  pc::Runtime rt(m);
  gExitRuns = 0;
  rt.Run(Program{nullptr, [] {
                  dos::AddExitProc(ExitA);
                  std::raise(SIGTERM);
                  for (;;) dos::InPortB(0x3DA);
                }});
  EXPECT_EQ(rt.Ended(), pc::EndReason::kSignal);
  EXPECT_EQ(gExitRuns, 1);
}

}  // namespace
