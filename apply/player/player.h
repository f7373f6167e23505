// The background music: an HSC-Tracker module played from the timer tick.
#pragma once
#include <cstdint>

constexpr int kChannels = 9;

struct PlayerStatusBlock {
  uint8_t note[kChannels];        // last note started on each channel
  uint8_t instrument[kChannels];  // 255 before the channel's first note
  uint8_t level[kChannels];       // 0..15, 255 when silent
  uint8_t started[kChannels];     // 255 where a note started on the latest tick
  uint8_t position;               // in the order list
  uint8_t pattern;
  uint8_t row;
  uint8_t playing;                // 255 while playing, 0 when stopped
};
static_assert(sizeof(PlayerStatusBlock) == 40);

extern PlayerStatusBlock PlayerStatus;

void PlayerInit();                          // start-up step: the "/#" credit line
void PlayerStart(const uint8_t* module);    // a whole HSC-Tracker file image
void PlayerFadeOut();
void PlayerStop();
void PlayerReadStatus(PlayerStatusBlock* destination);
