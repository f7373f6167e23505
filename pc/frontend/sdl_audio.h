// The machine's sound through an SDL audio device: a short queue that starts once a few
// frames' worth is in, so playback neither gaps nor lags behind the picture.
#pragma once
#include <SDL2/SDL_audio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

class SdlAudio {
 public:
  static constexpr int kRate = 49716;
  static constexpr uint32_t kStartBytes = kRate * 2 * 40 / 1000;  // 40 ms queued before playing
  static constexpr uint32_t kMaxBytes = kRate * 2 * 150 / 1000;   // beyond this, samples are dropped
  static constexpr uint16_t kDeviceSamples = 512;                   // about 10 ms a device buffer
  static constexpr uint32_t kDeviceBufferMs = 2 * kDeviceSamples * 1000 / kRate + 1;
  static constexpr uint64_t kDrainSlackMs = 100;                    // Close waits at most the queue and this

  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  ~SdlAudio();

  // Opens the default output device; false (error set) when there is none.
  bool Open(std::string& error);
  void Queue(const int16_t* samples, size_t count);
  bool open() const { return device_ != 0; }
  // Plays out what is queued (at most its length and a little more), then closes the device.
  void Close();

 private:
  SDL_AudioDeviceID device_ = 0;
  bool playing_ = false;
  bool initialised_ = false;
};

}  // namespace pc
