// The sound of a headless run of apply, as its WAV holds it. At the end: once the exit fade is
// silent it stays so; when the end cuts the music short, the stop brings nothing louder than the
// music and the stream ends in silence, not on an offset. And the cheaper chip emulation plays the
// tune the accurate one does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/frontend/launcher.h"

namespace applytest {
namespace {

constexpr double kRate = 49716.0;
const int kMinus50dB = static_cast<int>(32768.0 * std::pow(10.0, -50.0 / 20.0));  // 103

struct Temp {
  std::filesystem::path dir;
  explicit Temp(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / ("apply_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Temp() { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

// Runs apply through the launcher, headless with a WAV, and returns the samples.
std::vector<int16_t> RunForWav(const Temp& temp, const std::string& script, std::vector<std::string> extra = {}) {
  std::ofstream(temp.Path("keys.txt")) << script;
  std::vector<std::string> args = {"apply", "--frontend", "headless", "--script", temp.Path("keys.txt"),
                                   "--wav", temp.Path("out.wav")};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  pc::RunLauncher(static_cast<int>(args.size()), argv.data(), kProgram);
  testing::internal::GetCapturedStdout();
  std::ifstream in(temp.Path("out.wav"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string wav = bytes.str();
  std::vector<int16_t> samples(wav.size() > 44 ? (wav.size() - 44) / 2 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
  return samples;
}

int Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

size_t At(double seconds) { return static_cast<size_t>(seconds * kRate); }

struct EndCase {
  const char* name;
  const char* script;
  std::vector<std::string> options;
  double endAsked;  // emulated second the end comes from (the key, or the limit)
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class SoundEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SoundEnd, NothingLouderThanTheMusicAndTheStreamEndsSilent) {
  const EndCase& c = GetParam();
  Temp temp(c.name);
  const std::vector<int16_t> s = RunForWav(temp, c.script, c.options);
  const size_t end = At(c.endAsked);
  ASSERT_GT(s.size(), end);
  const int music = Peak(s, end - At(1.0), end);
  ASSERT_GT(music, 4 * kMinus50dB) << "the music plays before the end";
  EXPECT_LE(Peak(s, end, s.size()), music) << "louder than the music after " << c.endAsked << " s";
  EXPECT_LT(Peak(s, s.size() - At(0.002), s.size()), kMinus50dB) << "the stream ends on a sound or an offset";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SoundEnd,
    testing::Values(EndCase{"ctrlbreak", "wait 5s\nctrlbreak\nwait 2s\n", {}, 5.0},
                    EndCase{"limit", "wait 1s\n", {"--max-seconds", "5"}, 5.0}),
    [](const testing::TestParamInfo<EndCase>& param) { return param.param.name; });

TEST(SoundEnd, OnceTheExitFadeIsSilentItStaysSilent) {
  Temp temp("exitfade");
  const std::vector<int16_t> s = RunForWav(temp, "wait 4500ms\npress Right\npress Right\npress Enter\nwait 8s\n");
  // The fade starts with the Enter at 4.7 s. A fade step lasts a tick and a note can still rise
  // within one, so silence is the first quarter second below -50 dBFS after it.
  const size_t window = At(0.25);
  size_t silent = At(4.7);
  while (silent + window < s.size() && Peak(s, silent, silent + window) >= kMinus50dB) silent += At(0.005);
  ASSERT_LT(silent + window, s.size()) << "the fade never reached silence";
  EXPECT_LT(Peak(s, silent, s.size()), kMinus50dB) << "after the fade was silent at " << static_cast<double>(silent) / kRate << " s";
}

// The loudness of each 100 ms of the samples (root mean square).
std::vector<double> Envelope(const std::vector<int16_t>& s) {
  std::vector<double> out;
  const size_t window = At(0.1);
  for (size_t from = 0; from + window <= s.size(); from += window) {
    double sum = 0;
    for (size_t i = from; i < from + window; ++i) sum += static_cast<double>(s[i]) * s[i];
    out.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return out;
}

// The DOSBox emulator (--opl woody) plays the tune as Nuked OPL3 does: its loudness rises and
// falls with the accurate chip's, 100 ms by 100 ms, at about the same level.
TEST(ChipEmulation, TheCheaperChipPlaysTheTuneTheAccurateOneDoes) {
  Temp temp("woody");
  const std::string script = "wait 12s\n";
  const std::vector<int16_t> accurate = RunForWav(temp, script, {"--max-seconds", "12"});
  const std::vector<int16_t> cheaper = RunForWav(temp, script, {"--max-seconds", "12", "--opl", "woody"});
  ASSERT_NE(cheaper, accurate) << "the same emulation made both";
  const std::vector<double> nuked = Envelope(accurate), woody = Envelope(cheaper);
  ASSERT_EQ(woody.size(), nuked.size());
  ASSERT_GT(nuked.size(), 100u);
  // from the menu's music on: the start-up's title and fades are silent
  const size_t from = 45;
  double n = 0, mn = 0, mw = 0;
  for (size_t i = from; i < nuked.size(); ++i, ++n) {
    mn += nuked[i];
    mw += woody[i];
  }
  mn /= n;
  mw /= n;
  double cov = 0, vn = 0, vw = 0;
  for (size_t i = from; i < nuked.size(); ++i) {
    cov += (nuked[i] - mn) * (woody[i] - mw);
    vn += (nuked[i] - mn) * (nuked[i] - mn);
    vw += (woody[i] - mw) * (woody[i] - mw);
  }
  EXPECT_GT(mw, 4 * kMinus50dB) << "the woody run is silent";
  EXPECT_NEAR(mw / mn, 1.0, 0.2) << "the level";
  EXPECT_GT(cov / std::sqrt(vn * vw), 0.9) << "the envelope does not follow";
}

}  // namespace
}  // namespace applytest
