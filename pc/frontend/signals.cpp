#include "pc/frontend/signals.h"

#include <csignal>

#include "common/signals.h"

namespace pc {

EndSignals::EndSignals() {
  signals::ForgetEnd();
  signals::Handle(SIGINT, signals::Action::kEnd);
  signals::Handle(SIGTERM, signals::Action::kEnd);
}

EndSignals::~EndSignals() {
  signals::Release(SIGINT);
  signals::Release(SIGTERM);
}

void EndSignals::Poll(Controls& controls) {
  if (signals::EndSignal()) controls.RequestEnd(EndReason::kSignal);
}

}  // namespace pc
