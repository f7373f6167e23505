// A stack of its own for code that takes turns with its caller on one thread. Resume runs
// the fiber until it calls Suspend (or its entry returns); Suspend goes back to the Resume,
// and the next Resume goes on from the Suspend. One file a backend: fiber/ucontext.cpp
// (Linux, with AddressSanitizer's fiber annotations), fiber/emscripten.cpp (under
// -sASYNCIFY, on emscripten's fibers).
//
// An exception unwinds only the stack it was thrown on: the entry must catch everything.
#pragma once
#include <cstddef>
#include <memory>

namespace pc {

class Fiber {
 public:
  using Entry = void (*)(void* arg);
  static constexpr size_t kDefaultStack = 1 << 20;

  // The fiber is made now and first runs at the first Resume.
  Fiber(Entry entry, void* arg, size_t stackBytes = kDefaultStack);
  ~Fiber();  // a fiber still suspended is dropped as it stands: nothing on its stack is unwound
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // From outside the fiber: runs it until it suspends or its entry returns. Not after Done.
  void Resume();
  // On the fiber: back to the Resume that ran it.
  void Suspend();
  // The entry has returned.
  bool Done() const { return done_; }

  struct Backend;  // the context switch's own state, per backend

 private:
  static void Run(Fiber& fiber);  // the entry, then back for good
  Entry entry_;
  void* arg_;
  bool done_ = false;
  std::unique_ptr<Backend> backend_;
};

}  // namespace pc
