#include "pc/frontend/sdl_audio.h"

#include <SDL2/SDL.h>

#include "pc/frontend/quiet_stderr.h"

namespace pc {

SdlAudio::~SdlAudio() { Close(); }

void SdlAudio::Close() {
  if (device_) {
    // What is queued is the end of the sound (the fade out, the chip's release): it is played, not cut.
    const uint32_t queued = SDL_GetQueuedAudioSize(device_);
    if (queued > 0) {
      SDL_PauseAudioDevice(device_, 0);
      const uint64_t deadline = SDL_GetTicks64() + queued * 1000ull / (kRate * sizeof(int16_t)) + kDrainSlackMs;
      while (SDL_GetQueuedAudioSize(device_) > 0 && SDL_GetTicks64() < deadline) SDL_Delay(5);
      // The device's own buffer, the last queued samples, plays out too.
      SDL_Delay(kDeviceBufferMs);
    }
    SDL_CloseAudioDevice(device_);
  }
  device_ = 0;
  playing_ = false;
  if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  initialised_ = false;
}

bool SdlAudio::Open(std::string& error) {
  QuietStderr quiet;
  // SIGINT and SIGTERM are the machine's and the terminal's: SDL's own would hide them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  initialised_ = true;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceSamples;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the device takes
  if (!device_) {
    error = SDL_GetError();
    return false;
  }
  return true;
}

void SdlAudio::Queue(const int16_t* samples, size_t count) {
  if (!device_ || count == 0) return;
  const uint32_t queued = SDL_GetQueuedAudioSize(device_);
  if (playing_ && queued == 0) {
    // Ran dry (the machine was held up): fill up again before going on.
    SDL_PauseAudioDevice(device_, 1);
    playing_ = false;
  }
  if (queued > kMaxBytes) return;  // after a burst of catching up: keep the delay short
  SDL_QueueAudio(device_, samples, static_cast<uint32_t>(count * sizeof(int16_t)));
  if (!playing_ && SDL_GetQueuedAudioSize(device_) >= kStartBytes) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
}

}  // namespace pc
