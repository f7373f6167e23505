// The keyboard and its controller: bytes the keyboard sends (scan code set 1), one at a
// time through data port 0x60, each raising IRQ 1, and the typematic repeat of a held key.
#pragma once
#include <cstdint>
#include <deque>

#include "pc/clock.h"
#include "pc/schedule.h"

namespace pc {

class Keyboard {
 public:
  // Bytes leave the controller at least this far apart, so a program polling port 0x60
  // sees each of them.
  static constexpr uint64_t kByteSpacingNs = 1 * kNsPerMs;
  // The keyboard's power-on typematic setting: 500 ms delay, 10.9 repeats a second.
  static constexpr uint64_t kRepeatDelayNs = 500 * kNsPerMs;
  static constexpr uint64_t kRepeatPeriodNs = kNsPerSecond * 10 / 109;
  static constexpr uint8_t kExtendedPrefix = 0xE0;
  static constexpr uint8_t kCtrlScan = 0x1D;

  // The keyboard posts the time of its next byte or repeat in the schedule's keyboard slot.
  explicit Keyboard(Schedule& schedule) : schedule_(schedule) {}

  // Queues one byte the keyboard sends, due now (or after the bytes already queued).
  void Send(uint8_t byte);
  // A key goes down: its make code (0xE0 first for the separate cursor block and the
  // other extended keys), then typematic repeats of it while it stays down.
  void KeyDown(uint8_t scan, bool extended = false);
  // A key goes up: its break code (make code | 0x80). Ends the repeat of that key.
  void KeyUp(uint8_t scan, bool extended = false);
  // Ctrl + Pause/Break as a keyboard sends it: E0 46 E0 C6, wrapped in a Ctrl make and
  // break unless a Ctrl key is down already.
  void CtrlBreak();
  // The Pause key alone: E1 1D 45 E1 9D C5, make and break in one go.
  void Pause();

  // The last byte the keyboard sent (port 0x60).
  uint8_t Data() const { return data_; }
  // True while a delivered byte waits for the BIOS handler (port 0x64 bit 0).
  bool OutputFull() const { return full_; }
  bool Idle() const { return queue_.empty() && !held_; }

  // Machine side: the time the next byte or repeat is due (kNever for none), and taking
  // that byte into the data port once it is due and the previous one was handled.
  uint64_t NextEventNs() const;
  bool Deliver(uint64_t now);  // true: a byte moved into the data port, IRQ 1 is raised
  void Acknowledge() {
    full_ = false;
    Post();
  }

 private:
  struct Pending {
    uint8_t byte;
    uint64_t due;
  };
  void Queue(uint8_t byte, uint64_t due);
  void Post() { schedule_.Post(Event::kKeyboard, NextEventNs()); }

  Schedule& schedule_;
  std::deque<Pending> queue_;
  uint64_t lastDue_ = 0;
  bool anySent_ = false;
  uint8_t data_ = 0;
  bool full_ = false;
  bool held_ = false;
  uint8_t heldScan_ = 0;
  bool heldExtended_ = false;
  uint64_t nextRepeat_ = kNever;
  bool leftCtrl_ = false, rightCtrl_ = false;
};

}  // namespace pc
