// The music player on its own: the timer hook, the tick rate, the fade to silence in the
// audio, and PlayerStatus on small modules built here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apply/player/player.h"
#include "apply/resources/resources.h"
#include "pc/clock.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

using dos::crt::Delay;

// An HSC-Tracker image: 128 instruments of 12 bytes, the order list, the patterns.
class HscModule {
 public:
  explicit HscModule(std::vector<uint8_t> order) : bytes_(1536 + 51, 0) {
    std::fill(bytes_.begin() + 1536, bytes_.begin() + 1587, uint8_t{0xFF});
    int patterns = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      bytes_[1536 + i] = order[i];
      if (order[i] < 0x80) patterns = std::max(patterns, order[i] + 1);
    }
    bytes_.resize(1587 + static_cast<size_t>(patterns) * 1152, 0);
    for (int i = 0; i < 128; ++i) {  // a plain sine pair, full attack, no release
      Instrument(i, 0, 0x01);
      Instrument(i, 1, 0x01);
      Instrument(i, 4, 0xF0);
      Instrument(i, 5, 0xF0);
    }
  }
  void Instrument(int n, int byte, uint8_t value) { bytes_[static_cast<size_t>(12 * n + byte)] = value; }
  // The attenuations as the chip takes them; the file keeps bit 7 exchanged with bit 6.
  void Levels(int n, uint8_t modulatorKslTl, uint8_t carrierKslTl) {
    const auto stored = [](uint8_t v) { return static_cast<uint8_t>(v ^ ((v & 0x40) << 1)); };
    Instrument(n, 2, stored(carrierKslTl));
    Instrument(n, 3, stored(modulatorKslTl));
  }
  void Note(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    const size_t at = 1587 + static_cast<size_t>(pattern) * 1152 + static_cast<size_t>(row * 9 + channel) * 2;
    bytes_[at] = note;
    bytes_[at + 1] = effect;
  }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

dos::Registers Vector1C(void (*set)() = nullptr) {
  dos::Registers r;
  r.ax = set ? 0x251C : 0x351C;
  r.vector = set;
  dos::Intr(0x21, r);
  return r;
}

// Takes PlayerStatus after every player tick: hooks in front of the player's handler.
std::vector<PlayerStatusBlock> gTicks;
void (*gPlayerTick)() = nullptr;
void SampleTick() {
  gPlayerTick();
  PlayerStatusBlock s;
  PlayerReadStatus(&s);
  gTicks.push_back(s);
}

PlayerStatusBlock PlayAndSample(Rig& rig, const HscModule& module, uint16_t ms) {
  gTicks.clear();
  PlayerStatusBlock before{};
  RunBody(rig, [&] {
    PlayerInit();
    PlayerStart(module.data());
    PlayerReadStatus(&before);
    gPlayerTick = Vector1C().vector;
    Vector1C(SampleTick);
    Delay(ms);
    PlayerStop();
  });
  return before;
}

std::vector<uint64_t> KeyOns(const Rig& rig, int channel) {
  std::vector<uint64_t> out;
  bool on = false;
  for (const OplWrite& w : rig.opl) {
    if (w.reg != 0xB0 + channel) continue;
    const bool now = (w.value & 0x20) != 0;
    if (now && !on) out.push_back(w.ns);
    on = now;
  }
  return out;
}

TEST(Player, TicksAt18Point2HzTwoARow) {
  HscModule module({0});
  for (int row = 0; row < 64; ++row) module.Note(0, row, 0, 49);
  Rig rig;
  RunBody(rig, [&] {
    PlayerInit();
    PlayerStart(module.data());
    Delay(10000);
    PlayerStop();
  });
  const std::vector<uint64_t> notes = KeyOns(rig, 0);
  // A row every two ticks of 54.925 ms: about 91 rows in 10 s.
  EXPECT_NEAR(static_cast<double>(notes.size()), 91.0, 1.5);
  for (size_t i = 1; i < notes.size(); ++i)
    EXPECT_NEAR(static_cast<double>(notes[i] - notes[i - 1]) / 1e6, 2 * 54.925, 1.0) << "row " << i;
}

TEST(Player, HooksTheTimerWithoutChainingAndGivesItBack) {
  static int ownTicks = 0;
  ownTicks = 0;
  HscModule module({0});
  module.Note(0, 0, 0, 49);
  Rig rig;
  void (*beforeStart)() = nullptr;
  void (*whilePlaying)() = nullptr;
  void (*afterStop)() = nullptr;
  int ticksWhilePlaying = 0;
  size_t writesAtStop = 0;
  RunBody(rig, [&] {
    Vector1C([] { ++ownTicks; });
    beforeStart = Vector1C().vector;
    PlayerInit();
    PlayerStart(module.data());
    PlayerStart(module.data());  // a second start stops the first
    whilePlaying = Vector1C().vector;
    const int own = ownTicks;
    Delay(1000);
    ticksWhilePlaying = ownTicks - own;
    PlayerStop();
    afterStop = Vector1C().vector;
    writesAtStop = rig.opl.size();
    PlayerStop();  // not playing: nothing
    Delay(1000);
  });
  EXPECT_NE(whilePlaying, beforeStart);
  EXPECT_EQ(ticksWhilePlaying, 0);
  EXPECT_EQ(afterStop, beforeStart);
  EXPECT_GT(ownTicks, 15);  // the old handler ticks again after the stop
  EXPECT_EQ(rig.opl.size(), writesAtStop);
  ASSERT_GE(writesAtStop, 192u);
  for (size_t i = writesAtStop - 192; i < writesAtStop; ++i) {
    EXPECT_EQ(rig.opl[i].value, 0);
    EXPECT_EQ(rig.opl[i].reg, 0x20 + (i - (writesAtStop - 192)));
  }
}

double Rms(const std::vector<int16_t>& audio, double from, double to) {
  const auto a = static_cast<size_t>(from * Rig::kSampleRate), b = static_cast<size_t>(to * Rig::kSampleRate);
  double sum = 0;
  for (size_t i = a; i < b && i < audio.size(); ++i) sum += static_cast<double>(audio[i]) * audio[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}

TEST(Player, FadesToSilenceOver63Ticks) {
  Rig rig;
  double fadeStart = 0;
  RunBody(rig, [&] {
    PlayerInit();
    PlayerStart(MusicModule);
    Delay(3000);
    fadeStart = static_cast<double>(Now()) / 1e9;
    PlayerFadeOut();
    Delay(5000);
    PlayerStop();
  });
  const double tick = 1.0 / 18.2065;
  const double playing = Rms(rig.audio, fadeStart - 2.0, fadeStart);
  ASSERT_GT(playing, 100.0);
  const double early = Rms(rig.audio, fadeStart + 0.2, fadeStart + 0.7);
  const double at20 = Rms(rig.audio, fadeStart + 18 * tick, fadeStart + 22 * tick);
  const double late = Rms(rig.audio, fadeStart + 2.2, fadeStart + 2.7);
  EXPECT_GT(early, at20);
  EXPECT_GT(at20, late);
  EXPECT_GT(at20, 0.05 * playing);
  EXPECT_GT(late, 0.0);
  const double silent = Rms(rig.audio, fadeStart + 63 * tick + 0.1, fadeStart + 5.0);
  EXPECT_LT(silent, 0.01 * playing) << "playing " << playing;
}

struct LevelCase {
  uint8_t modulator, carrier;  // KSL/TL bytes
  int level;
  uint8_t note;
};

class Level : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Level, StartsFromTheAttenuationsAndFallsATick) {
  const LevelCase& c = GetParam();
  HscModule module({0});
  module.Levels(0, c.modulator, c.carrier);
  module.Note(0, 0, 0, c.note);
  Rig rig;
  const PlayerStatusBlock before = PlayAndSample(rig, module, 2000);
  for (int ch = 0; ch < kChannels; ++ch) {
    EXPECT_EQ(before.level[ch], 255);
    EXPECT_EQ(before.instrument[ch], 255);
  }
  EXPECT_EQ(before.playing, 255);

  size_t start = 0;
  while (start < gTicks.size() && gTicks[start].started[0] != 255) ++start;
  ASSERT_LT(start + 20, gTicks.size());
  for (size_t t = 0; t < start; ++t) EXPECT_EQ(gTicks[t].level[0], 255) << "tick " << t;
  EXPECT_EQ(gTicks[start].note[0], c.note);
  EXPECT_EQ(gTicks[start].instrument[0], 0);
  for (size_t t = start; t < gTicks.size(); ++t) {
    const int want = c.level - static_cast<int>(t - start);
    ASSERT_EQ(gTicks[t].level[0], want >= 0 ? want : 255) << "tick " << t;
    ASSERT_EQ(gTicks[t].started[0], t == start ? 255 : 0) << "tick " << t;
    for (int ch = 1; ch < kChannels; ++ch) {
      ASSERT_EQ(gTicks[t].level[ch], 255);
      ASSERT_EQ(gTicks[t].instrument[ch], 255);
      ASSERT_EQ(gTicks[t].started[ch], 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Attenuations, Level,
                         ::testing::Values(LevelCase{0, 0, 15, 49}, LevelCase{8, 8, 14, 1},
                                           LevelCase{10, 20, 12, 96}, LevelCase{40, 30, 7, 37},
                                           LevelCase{63, 63, 0, 49}, LevelCase{63, 56, 1, 49},
                                           LevelCase{0x40 | 10, 0x80 | 20, 12, 49},  // KSL bits do not count
                                           LevelCase{0xC0 | 63, 0xC0 | 0, 8, 60}));

TEST(Player, StatusFollowsTheOrderList) {
  HscModule module({0, 1});
  module.Note(0, 0, 0, 49);
  module.Note(1, 0, 3, 50);
  Rig rig;
  PlayAndSample(rig, module, 16000);  // both patterns and the loop back to the start
  std::vector<int> positions, patterns;
  int rowsSeen = 0;
  for (size_t t = 0; t < gTicks.size(); ++t) {
    const PlayerStatusBlock& s = gTicks[t];
    EXPECT_EQ(s.playing, 255);
    ASSERT_LE(s.row, 63);
    if (positions.empty() || positions.back() != s.position) positions.push_back(s.position);
    if (patterns.empty() || patterns.back() != s.pattern) patterns.push_back(s.pattern);
    if (t > 0 && s.row != gTicks[t - 1].row) {
      ++rowsSeen;
      EXPECT_TRUE(s.row == gTicks[t - 1].row + 1 || (s.row == 0 && gTicks[t - 1].row == 63)) << "tick " << t;
    }
  }
  EXPECT_GE(rowsSeen, 130);
  ASSERT_GE(positions.size(), 3u);
  EXPECT_EQ((std::vector<int>(positions.begin(), positions.begin() + 3)), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ((std::vector<int>(patterns.begin(), patterns.begin() + 3)), (std::vector<int>{0, 1, 0}));
  // Channel 3 plays its first note in the second pattern.
  size_t first3 = 0;
  while (first3 < gTicks.size() && gTicks[first3].started[3] != 255) ++first3;
  ASSERT_LT(first3, gTicks.size());
  EXPECT_EQ(gTicks[first3].pattern, 1);
  EXPECT_EQ(gTicks[first3].instrument[3], 3);
  EXPECT_EQ(gTicks[first3 - 1].instrument[3], 255);
}

}  // namespace
}  // namespace applytest
