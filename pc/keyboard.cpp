#include "pc/keyboard.h"

#include <algorithm>

namespace pc {

void Keyboard::Queue(uint8_t byte, uint64_t due) {
  if (anySent_) due = std::max(due, lastDue_ + kByteSpacingNs);
  anySent_ = true;
  lastDue_ = due;
  queue_.push_back({byte, due});
  Post();
}

void Keyboard::Send(uint8_t byte) { Queue(byte, schedule_.now); }

void Keyboard::KeyDown(uint8_t scan, bool extended) {
  scan &= 0x7F;
  if (scan == kCtrlScan) (extended ? rightCtrl_ : leftCtrl_) = true;
  if (extended) Send(kExtendedPrefix);
  Send(scan);
  held_ = true;
  heldScan_ = scan;
  heldExtended_ = extended;
  nextRepeat_ = lastDue_ + kRepeatDelayNs;
  Post();
}

void Keyboard::KeyUp(uint8_t scan, bool extended) {
  scan &= 0x7F;
  if (scan == kCtrlScan) (extended ? rightCtrl_ : leftCtrl_) = false;
  if (held_ && heldScan_ == scan && heldExtended_ == extended) {
    held_ = false;
    nextRepeat_ = kNever;
  }
  if (extended) Send(kExtendedPrefix);
  Send(static_cast<uint8_t>(scan | 0x80));
}

void Keyboard::CtrlBreak() {
  // With a Ctrl key already down only the Break key's own bytes go out.
  const bool wrap = !leftCtrl_ && !rightCtrl_;
  if (wrap) Send(kCtrlScan);
  for (const uint8_t b : {kExtendedPrefix, uint8_t{0x46}, kExtendedPrefix, uint8_t{0xC6}}) Send(b);
  if (wrap) Send(kCtrlScan | 0x80);
}

void Keyboard::Pause() {
  for (const uint8_t b : {uint8_t{0xE1}, uint8_t{0x1D}, uint8_t{0x45}, uint8_t{0xE1}, uint8_t{0x9D}, uint8_t{0xC5}}) Send(b);
}

uint64_t Keyboard::NextEventNs() const {
  uint64_t t = held_ ? nextRepeat_ : kNever;
  if (!full_ && !queue_.empty()) t = std::min(t, queue_.front().due);
  return t;
}

bool Keyboard::Deliver(uint64_t now) {
  if (held_ && now >= nextRepeat_) {
    // The repeat joins the queue behind anything already waiting.
    const uint64_t at = nextRepeat_;
    if (heldExtended_) Queue(kExtendedPrefix, at);
    Queue(heldScan_, at);
    nextRepeat_ = std::max(at, lastDue_) + kRepeatPeriodNs;
    Post();
  }
  if (full_ || queue_.empty() || queue_.front().due > now) return false;
  data_ = queue_.front().byte;
  queue_.pop_front();
  full_ = true;
  Post();
  return true;
}

}  // namespace pc
