// The sound device's end: what is queued when the run ends is played, not cut. SDL's disk
// driver stands in for the sound card and keeps every sample it is given.
#include "pc/frontend/sdl_audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<int16_t> Played(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(SdlAudio, CloseLetsTheQueuedSoundPlayOut) {
  struct Case {
    const char* what;
    size_t samples;
  };
  const Case cases[] = {
      {"more than the start-up queue: playing when closed", pc::SdlAudio::kMaxBytes / 2},
      {"less than the start-up queue: never started", pc::SdlAudio::kStartBytes / 4},
  };
  for (const Case& c : cases) {
    const auto file = std::filesystem::temp_directory_path() / ("sdl_audio_" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::vector<int16_t> sound(c.samples);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>(1000 + i % 7000);
    {
      pc::SdlAudio audio;
      std::string error;
      ASSERT_TRUE(audio.Open(error)) << error;
      audio.Queue(sound.data(), sound.size());
      audio.Close();
    }
    const std::vector<int16_t> played = Played(file);
    std::filesystem::remove(file);
    ASSERT_GE(played.size(), sound.size()) << c.what;
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), played.begin())) << c.what;
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
