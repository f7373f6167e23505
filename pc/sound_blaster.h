// The Sound Blaster's DSP as far as a presence probe sees it: the reset port (base + 6),
// the read-data port (base + 0xA), the write-status port (base + 0xC) and the read-buffer
// status port (base + 0xE). A reset answers 0xAA after the DSP's reset time.
#pragma once
#include <cstdint>

namespace pc {

class SoundBlaster {
 public:
  static constexpr uint64_t kResetNs = 20'000;  // 20 us: well inside a probe's status reads

  explicit SoundBlaster(uint16_t base) : base_(base) {}
  uint16_t Base() const { return base_; }
  bool Claims(uint16_t port) const { return port >= base_ && port < base_ + 0x10; }
  uint8_t Read(uint16_t port, uint64_t now);
  void Write(uint16_t port, uint8_t value, uint64_t now);

 private:
  bool DataReady(uint64_t now) const { return answerDue_ && now >= readyAt_; }

  uint16_t base_;
  bool inReset_ = false;
  bool answerDue_ = false;
  uint64_t readyAt_ = 0;
};

}  // namespace pc
