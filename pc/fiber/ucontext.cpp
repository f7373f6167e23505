// The fiber's switch on Linux: makecontext on a stack of its own with a guard page below it,
// and each switch a getcontext and setcontext (swapcontext's two halves: the sanitizer's own
// swapcontext warns on every run). Under AddressSanitizer every switch says which stack it
// goes to, so the sanitizer follows the program onto its stack and back.
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pc/fiber.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PC_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PC_FIBER_ASAN)
#define PC_FIBER_ASAN 1
#endif
#ifdef PC_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace pc {

struct Fiber::Backend {
  ucontext_t own{}, caller{};
  void* map = nullptr;  // the guard page, then the stack
  size_t mapBytes = 0;
  void* stack = nullptr;
  size_t stackBytes = 0;
  // Where the switch came from (the sanitizer's view of the caller's stack), and the
  // sanitizer's fake frames of each side while the other runs.
  const void* callerBottom = nullptr;
  size_t callerSize = 0;
  void* callerFake = nullptr;
  void* ownFake = nullptr;

  // From one side to the other and, once switched back, on. The sanitizer is told the stack
  // it goes to; on the fiber's side it notes the caller's stack it came back from.
  void Switch(ucontext_t& from, ucontext_t& to, void*& fake, const void* bottom, size_t size, bool onFiber) {
#ifdef PC_FIBER_ASAN
    __sanitizer_start_switch_fiber(&fake, bottom, size);
#else
    (void)fake, (void)bottom, (void)size, (void)onFiber;
#endif
    volatile bool back = false;  // getcontext returns again when the other side switches back
    getcontext(&from);
    if (!back) {
      back = true;
      setcontext(&to);
    }
#ifdef PC_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fake, onFiber ? &callerBottom : nullptr, onFiber ? &callerSize : nullptr);
#endif
  }

  // makecontext passes int arguments: the fiber's address in two halves.
  static void Start(unsigned high, unsigned low) {
    const uintptr_t address = static_cast<uintptr_t>(high) << 16 << 16 | low;
    Fiber& fiber = *reinterpret_cast<Fiber*>(address);
    Backend& b = *fiber.backend_;
#ifdef PC_FIBER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &b.callerBottom, &b.callerSize);
#endif
    fiber.entry_(fiber.arg_);
    fiber.done_ = true;
#ifdef PC_FIBER_ASAN
    __sanitizer_start_switch_fiber(nullptr, b.callerBottom, b.callerSize);  // this stack is done with
#endif
    setcontext(&b.caller);
    std::abort();
  }
};

Fiber::Fiber(Entry entry, void* arg, size_t stackBytes) : entry_(entry), arg_(arg), backend_(new Backend) {
  Backend& b = *backend_;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  b.stackBytes = (stackBytes + page - 1) / page * page;
  b.mapBytes = b.stackBytes + page;
  b.map = mmap(nullptr, b.mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (b.map == MAP_FAILED) {
    std::perror("pc: no memory for the program's stack");
    std::abort();
  }
  mprotect(b.map, page, PROT_NONE);  // a stack that overflows faults instead of writing below
  b.stack = static_cast<char*>(b.map) + page;
  getcontext(&b.own);
  b.own.uc_stack.ss_sp = b.stack;
  b.own.uc_stack.ss_size = b.stackBytes;
  b.own.uc_link = nullptr;
  const auto address = reinterpret_cast<uintptr_t>(this);
  makecontext(&b.own, reinterpret_cast<void (*)()>(&Backend::Start), 2, static_cast<unsigned>(address >> 16 >> 16),
              static_cast<unsigned>(address & 0xFFFFFFFFu));
}

Fiber::~Fiber() { munmap(backend_->map, backend_->mapBytes); }

void Fiber::Resume() {
  Backend& b = *backend_;
  b.Switch(b.caller, b.own, b.callerFake, b.stack, b.stackBytes, false);
}

void Fiber::Suspend() {
  Backend& b = *backend_;
  b.Switch(b.own, b.caller, b.ownFake, b.callerBottom, b.callerSize, true);
}

}  // namespace pc
