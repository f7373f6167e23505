// Runs a small test program, given as a lambda, on a machine through its runtime.
#pragma once
#include <functional>
#include <utility>

#include "pc/dos.h"
#include "pc/frontend.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"

namespace pc_test {

inline std::function<void()>& CurrentBody() {
  static std::function<void()> body;
  return body;
}

inline int RunProgram(pc::Runtime& runtime, std::function<void()> body) {
  CurrentBody() = std::move(body);
  const Program program{nullptr, +[] { CurrentBody()(); }};
  const int code = runtime.Run(program);
  CurrentBody() = nullptr;
  return code;
}

// Points the timer tick vector (INT 1Ch) at a handler through DOS; returns the one before.
inline void (*HookTimer(void (*handler)()))() {
  dos::Registers r;
  r.ax = 0x351C;
  dos::Intr(0x21, r);
  void (*old)() = r.vector;
  r.ax = 0x251C;
  r.vector = handler;
  dos::Intr(0x21, r);
  return old;
}

// Waits, by polling Input Status 1, for the start of the next vertical retrace.
inline void WaitRetraceStart() {
  while (dos::InPortB(0x3DA) & 0x08) {
  }
  while (!(dos::InPortB(0x3DA) & 0x08)) {
  }
}

}  // namespace pc_test
