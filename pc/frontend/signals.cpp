#include "pc/frontend/signals.h"

#include <atomic>
#include <csignal>

namespace pc {
namespace {

std::atomic<bool> gSignalled{false};
std::atomic<void (*)()> gRestore{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<void (*)()>::is_always_lock_free);
struct sigaction gOldInt {}, gOldTerm {};  // what was there before

extern "C" void OnEndSignal(int sig) {
  if (!gSignalled.exchange(true, std::memory_order_relaxed)) return;
  if (void (*restore)() = gRestore.load(std::memory_order_relaxed)) restore();
  const struct sigaction& old = sig == SIGINT ? gOldInt : gOldTerm;
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) old.sa_handler(sig);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

EndSignals::EndSignals() {
  gSignalled.store(false);
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &gOldInt);
  sigaction(SIGTERM, &sa, &gOldTerm);
}

EndSignals::~EndSignals() {
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
}

void EndSignals::Poll(Controls& controls) {
  if (gSignalled.load(std::memory_order_relaxed)) controls.RequestEnd(EndReason::kSignal);
}

void EndSignals::SetRestore(void (*restore)()) { gRestore.store(restore); }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace pc
