// Turns the bytes a terminal sends for keys into PC key makes and breaks. A terminal reports
// presses only, so a key is released when no repeat of it came for kReleaseNs, or when
// another key comes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/frontend/keys.h"

namespace pc {

struct KeyEvent {
  enum class Kind { kDown, kUp, kCtrlBreak, kEnd };  // kEnd: Ctrl+\, the terminal's "close the window"
  Kind kind;
  Key key{};
  bool operator==(const KeyEvent&) const = default;
};

class TerminalInput {
 public:
  static constexpr uint64_t kEscNs = 50'000'000;       // a lone Esc is Esc after this
  static constexpr uint64_t kReleaseNs = 100'000'000;  // break after this long without a repeat

  void Feed(std::string_view bytes, uint64_t now);
  // Lets the timeouts act; call often.
  void Tick(uint64_t now);
  // The events since the last call.
  std::vector<KeyEvent> Take();
  // Releases whatever is held (e.g. at the end).
  void ReleaseAll();

 private:
  struct Stroke {
    Key key;
    bool shift = false, ctrl = false, alt = false;
    bool operator==(const Stroke&) const = default;
  };
  // Decodes from the front of pending_; false when a sequence is still incomplete.
  bool DecodeOne(bool flush);
  void Press(const Stroke& s);
  void PressChar(unsigned char c, bool alt);
  void Release();

  std::string pending_;
  uint64_t lastByte_ = 0, lastStroke_ = 0, now_ = 0;
  std::optional<Stroke> held_;
  std::vector<KeyEvent> out_;
};

}  // namespace pc
