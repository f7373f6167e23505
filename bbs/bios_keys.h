// The host's local keyboard as a DOS module knew it: keys with a BIOS form (F1, the arrows, the six-key block
// and the rest) are offered to the module's keyboard hooks before the door sees them, and a stand-in for the
// BIOS keyboard buffer lets the module type keys locally (INT 16h 05h) and DOS empty it (INT 21h 0Ch).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/caller.h"
#include "klavo/host/abi.h"

namespace bbs {

// The BIOS key code (scan code high, 0 low, as INT 16h 00h gives it) of a terminal key sequence: F1-F12, the
// arrows, Home, End, PgUp, PgDn, Ins, Del, Shift+Tab. Nothing for any other sequence, and for keys held with
// Shift, Ctrl or Alt.
std::optional<uint16_t> BiosKeyOf(std::string_view sequence, size_t& length);

// The bytes a door gets for an extended BIOS key: ESC "[" A/B/C/D/H/K for the arrows, Home and End, as BBS
// callers' terminals send them; xterm's forms for the others. Empty for a code of no key above.
std::string_view DoorBytesOf(uint16_t bios_key);

class LocalKeyboard {
 public:
  static constexpr int kCapacity = kHostKeystrokeBufferKeys;  // 15, as the BIOS's buffer holds

  // terminal_is_local: the terminal's keys are typed at this machine, and so offered to the hooks; a remote
  // caller's never are (the buffer's keystrokes always are, being typed here).
  explicit LocalKeyboard(bool terminal_is_local) : terminal_is_local_(terminal_is_local) {}

  // Hooks of kind kHookKeyboard: each key with a BIOS form goes to them in the order they came, until one takes
  // it. The same hook twice counts once.
  void InstallHook(HostKeyHook hook);

  // INT 16h 05h: the keystroke (scan code, character) at the end of the buffer; false, and dropped, when full.
  bool Store(uint8_t scan, uint8_t character);
  // INT 21h 0Ch: the buffer emptied.
  void Flush();

  // The next key byte for the door, 0 when none: the buffer's keystrokes first (local keys typed before the
  // terminal's), then the terminal's. A local key with a BIOS form goes to the hooks first; one they take
  // gives 0.
  int Poll(Caller& terminal);

 private:
  bool Offer(uint16_t bios_key);
  int FromBuffer();

  std::vector<HostKeyHook> hooks_;
  uint16_t buffer_[kCapacity]{};
  int head_ = 0, count_ = 0;
  std::string pending_;  // the door bytes of a stored extended key no hook took
  bool offering_ = false;
  bool terminal_is_local_;
};

}  // namespace bbs
