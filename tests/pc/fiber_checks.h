// Checks of the fiber's switch that run on every backend: the native tests call them, and so
// does a plain program built with emscripten and run under node. Each returns "" or what
// went wrong.
#pragma once
#include <stdexcept>
#include <string>

#include "pc/fiber.h"

namespace fiber_checks {

// Resume runs the fiber up to its Suspend and back, three times, then to its end.
inline std::string TakesTurns() {
  struct Turns {
    std::string log;
    pc::Fiber* fiber = nullptr;
  } turns;
  pc::Fiber fiber(
      +[](void* arg) {
        auto& t = *static_cast<Turns*>(arg);
        for (int i = 0; i < 3; ++i) {
          t.log += "f" + std::to_string(i);
          t.fiber->Suspend();
        }
        t.log += "end";
      },
      &turns);
  turns.fiber = &fiber;
  for (int i = 0; i < 4 && !fiber.Done(); ++i) {
    fiber.Resume();
    turns.log += "c" + std::to_string(i);
  }
  const std::string want = "f0c0f1c1f2c2endc3";
  if (turns.log != want) return "turns went " + turns.log + ", not " + want;
  if (!fiber.Done()) return "the fiber did not end";
  return "";
}

// A throw on the fiber after a switch, caught there; the caller's own throw and catch between
// the fiber's turns is not disturbed.
inline std::string CatchesOnItsOwnStack() {
  struct State {
    pc::Fiber* fiber = nullptr;
    std::string caught;
  } state;
  pc::Fiber fiber(
      +[](void* arg) {
        auto& s = *static_cast<State*>(arg);
        try {
          s.fiber->Suspend();
          throw std::runtime_error("thrown on the fiber");
        } catch (const std::exception& e) {
          s.caught = e.what();
        }
        s.fiber->Suspend();
      },
      &state);
  state.fiber = &fiber;
  fiber.Resume();
  std::string callerCaught;
  try {
    throw std::runtime_error("thrown by the caller");
  } catch (const std::exception& e) {
    callerCaught = e.what();
  }
  fiber.Resume();
  if (state.caught != "thrown on the fiber") return "the fiber caught '" + state.caught + "'";
  if (callerCaught != "thrown by the caller") return "the caller caught '" + callerCaught + "'";
  fiber.Resume();
  if (!fiber.Done()) return "the fiber did not end";
  return "";
}

}  // namespace fiber_checks
