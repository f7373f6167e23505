// WAV files as players read them: the header's sizes against the samples in the file.
#include "pc/frontend/wav.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 49716;

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                               static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `seconds` of sound a frame at a time; closes the file, or ends the process without closing it.
void WriteSound(const std::filesystem::path& file, double seconds, bool close) {
  pc::WavWriter wav;
  ASSERT_TRUE(wav.Open(file.string(), kRate));
  std::vector<int16_t> frame(709, 1234);
  for (double t = 0; t < seconds; t += 709.0 / kRate) wav.Write(frame.data(), frame.size());
  if (close) {
    EXPECT_TRUE(wav.Close());
  } else {
    _exit(0);  // as when Xlib ends the process on a lost display: no destructor runs
  }
}

TEST(Wav, HeaderSizesMatchTheSamples) {
  const auto file = std::filesystem::temp_directory_path() / ("wav_test_" + std::to_string(getpid()) + ".wav");
  WriteSound(file, 2.5, true);
  const std::string b = Read(file);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  EXPECT_EQ((b.size() - 44) / 2, 176u * 709u);  // 2.5 s in whole frames of 709 samples
  std::filesystem::remove(file);
}

TEST(Wav, AFileTheProcessNeverClosedPlaysUpToItsLastSecond) {
  const auto file = std::filesystem::temp_directory_path() / ("wav_cut_" + std::to_string(getpid()) + ".wav");
  const pid_t child = fork();
  if (child == 0) WriteSound(file, 2.5, false);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string b = Read(file);
  std::filesystem::remove(file);
  ASSERT_GE(b.size(), 44u);
  const uint32_t data = Le32(b, 40);
  EXPECT_GE(data, 2u * 2 * kRate);    // the header counts at least two seconds
  EXPECT_LE(data, b.size() - 44);     // and no sample that is not in the file
  EXPECT_EQ(Le32(b, 4), data + 36);
}

}  // namespace
