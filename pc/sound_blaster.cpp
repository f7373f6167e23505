#include "pc/sound_blaster.h"

namespace pc {

uint8_t SoundBlaster::Read(uint16_t port, uint64_t now) {
  switch (port - base_) {
    case 0x0A:  // read data: the reset answer, once
      if (DataReady(now)) {
        answerDue_ = false;
        return 0xAA;
      }
      return 0xFF;
    case 0x0C:  // write status: bit 7 clear, ready for a command
      return 0x7F;
    case 0x0E:  // read-buffer status: bit 7 while data waits
      return DataReady(now) ? 0xFF : 0x7F;
    default:
      return 0xFF;
  }
}

void SoundBlaster::Write(uint16_t port, uint8_t value, uint64_t now) {
  if (port - base_ != 0x06) return;  // DSP commands are not modelled
  if (value & 1) {
    inReset_ = true;
    answerDue_ = false;
  } else if (inReset_) {
    inReset_ = false;
    answerDue_ = true;
    readyAt_ = now + kResetNs;
  }
}

}  // namespace pc
