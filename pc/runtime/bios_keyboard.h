// The BIOS keyboard handler (IRQ 1) and its store: shift state, the 15-key buffer of
// (scan, ASCII) words and the Ctrl-Break flag, as INT 16h reads them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace pc {

class BiosKeyboard {
 public:
  static constexpr int kCapacity = 15;
  // Shift flags (BIOS data byte 0040:0017).
  static constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
                           kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;

  // One byte from port 0x60, as the IRQ 1 handler sees it. Returns true for a Ctrl-Break.
  bool OnByte(uint8_t byte);

  // The key at the head of the buffer, as INT 16h 10h/11h give it (E0 kept) or as 00h/01h
  // do (extended = false: the E0 of a cursor-block key reads as 00).
  std::optional<uint16_t> Peek(bool extended) const;
  std::optional<uint16_t> Pop(bool extended);
  bool Push(uint16_t word);  // INT 16h 05h; false when the buffer is full
  void Flush() { head_ = tail_ = 0; }
  bool Empty() const { return head_ == tail_; }
  int Count() const { return (tail_ - head_ + kSlots) % kSlots; }
  uint8_t ShiftFlags() const { return shift_; }
  bool BreakFlag() const { return breakFlag_; }  // 0040:0071 bit 7

 private:
  static constexpr int kSlots = kCapacity + 1;  // a ring of 16 words holds 15
  static uint16_t ForStandardCall(uint16_t word);
  void Store(uint16_t word);
  uint16_t Translate(uint8_t make, bool extended) const;

  std::array<uint16_t, kSlots> buffer_{};
  int head_ = 0, tail_ = 0;
  uint8_t shift_ = 0;
  bool prefix_ = false;        // the previous byte was E0
  int pauseBytes_ = 0;         // bytes of an E1 Pause sequence still to skip
  bool leftCtrl_ = false, rightCtrl_ = false, leftAlt_ = false, rightAlt_ = false;
  bool capsHeld_ = false, numHeld_ = false, scrollHeld_ = false;
  bool breakFlag_ = false;
};

}  // namespace pc
