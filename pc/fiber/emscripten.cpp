// The fiber's switch in the browser: emscripten's fibers, which unwind and rewind the wasm
// stack through Asyncify (link with -sASYNCIFY). Each side keeps its own Asyncify stack.
#include <emscripten/fiber.h>

#include <cstdlib>
#include <memory>

#include "pc/fiber.h"

namespace pc {

struct Fiber::Backend {
  static constexpr size_t kAsyncifyBytes = 64 * 1024;  // the calls a switch unwinds, saved
  emscripten_fiber_t own{}, caller{};
  std::unique_ptr<char[]> stack, ownAsyncify{new char[kAsyncifyBytes]}, callerAsyncify{new char[kAsyncifyBytes]};

  static void Start(void* arg) {
    Fiber& fiber = *static_cast<Fiber*>(arg);
    fiber.entry_(fiber.arg_);
    fiber.done_ = true;
    emscripten_fiber_swap(&fiber.backend_->own, &fiber.backend_->caller);  // an entry may not return
    std::abort();
  }
};

Fiber::Fiber(Entry entry, void* arg, size_t stackBytes) : entry_(entry), arg_(arg), backend_(new Backend) {
  Backend& b = *backend_;
  b.stack.reset(new char[stackBytes]);
  emscripten_fiber_init(&b.own, &Backend::Start, this, b.stack.get(), stackBytes, b.ownAsyncify.get(),
                        Backend::kAsyncifyBytes);
}

Fiber::~Fiber() = default;

void Fiber::Resume() {
  Backend& b = *backend_;
  emscripten_fiber_init_from_current_context(&b.caller, b.callerAsyncify.get(), Backend::kAsyncifyBytes);
  emscripten_fiber_swap(&b.caller, &b.own);
}

void Fiber::Suspend() { emscripten_fiber_swap(&backend_->own, &backend_->caller); }

}  // namespace pc
