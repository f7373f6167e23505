// Tells whether the VGA would draw a different picture than last time, so the machine
// renders for a frontend that shows pixels only then: a still menu costs a few comparisons
// a frame.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace pc {

class Vga;

class FrameWatch {
 public:
  // True when anything the picture depends on changed since the last call, and once more
  // on the call after that.
  bool Changed(const Vga& vga);
  void Reset() { valid_ = false; }

 private:
  std::vector<uint8_t> text_, font_;
  std::array<uint8_t, 768> dac_{};
  std::array<uint8_t, 32> crtc_{}, attr_{};
  int blinkPhase_ = 0;
  bool valid_ = false;
  bool changedLast_ = false;
};

}  // namespace pc
