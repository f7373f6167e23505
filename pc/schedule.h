// The machine's emulated time and its device events: one fixed slot an event, each posted
// by its owner; the run loop takes the earliest due event and dispatches it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

// In dispatch order among events due at the same time.
enum class Event : uint8_t {
  kFrameStart,    // scan line 0 of a frame: the VGA latches the preset row scan
  kRetrace,       // the vertical retrace begins: the frame is shown
  kTimerTick,     // the PIT's channel 0 raises IRQ 0
  kKeyboard,      // the keyboard's next byte or typematic repeat
  kRealTimeSync,  // real-time pacing looks at the wall clock
};
constexpr size_t kEventCount = 5;
constexpr uint64_t kNever = UINT64_MAX;

class Schedule {
 public:
  Schedule() { at_.fill(kNever); }

  // Emulated time in nanoseconds.
  uint64_t now = 0;

  // Sets (or moves) the time an event is due; kNever takes it off.
  void Post(Event e, uint64_t t) {
    at_[Slot(e)] = t;
    FindNext();
  }
  uint64_t At(Event e) const { return at_[Slot(e)]; }

  // The earliest event (the first in dispatch order among equal times) and its time.
  Event Next() const { return next_; }
  uint64_t NextAt() const { return nextAt_; }
  // The earliest time among all events but one.
  uint64_t NextAtBut(Event e) const {
    uint64_t t = kNever;
    for (size_t i = 0; i < kEventCount; ++i) {
      if (i != Slot(e) && at_[i] < t) t = at_[i];
    }
    return t;
  }

  // Every bus access compares now with this one number: the next event's time, or 0 while
  // the machine wants to act at the next access whatever is due (an end request).
  uint64_t Horizon() const { return horizon_; }
  void SetUrgent(bool urgent) {
    urgent_ = urgent;
    horizon_ = urgent_ ? 0 : nextAt_;
  }

 private:
  static size_t Slot(Event e) { return static_cast<size_t>(e); }
  void FindNext() {
    size_t best = 0;
    for (size_t i = 1; i < kEventCount; ++i) {
      if (at_[i] < at_[best]) best = i;
    }
    next_ = static_cast<Event>(best);
    nextAt_ = at_[best];
    horizon_ = urgent_ ? 0 : nextAt_;
  }

  std::array<uint64_t, kEventCount> at_;
  Event next_ = Event::kFrameStart;
  uint64_t nextAt_ = kNever;
  uint64_t horizon_ = kNever;
  bool urgent_ = false;
};

}  // namespace pc
