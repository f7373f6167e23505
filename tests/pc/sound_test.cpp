// The sound hardware: the Sound Blaster DSP's reset answer and the AdLib's OPL2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "pc/machine.h"
#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc_test::RunProgram;

pc::NullFrontend gNull;

// The probe of a DOS program: reset, up to 50 status reads, then the data port; ten tries
// per base port from 0x210 to 0x260.
std::optional<uint16_t> Probe() {
  for (uint16_t base = 0x210; base <= 0x260; base += 0x10) {
    for (int tries = 0; tries < 10; ++tries) {
      dos::OutPortB(static_cast<uint16_t>(base + 6), 1);
      dos::OutPortB(static_cast<uint16_t>(base + 6), 0);
      bool ready = false;
      for (int i = 0; i < 50 && !ready; ++i) ready = dos::InPortB(static_cast<uint16_t>(base + 0xE)) & 0x80;
      if (ready && dos::InPortB(static_cast<uint16_t>(base + 0xA)) == 0xAA) return base;
    }
  }
  return std::nullopt;
}

TEST(SoundBlaster, ProbeFindsTheCardWhereItIsAndNothingWithout) {
  const std::optional<uint16_t> cards[] = {0x220, 0x240, 0x260, std::nullopt};
  for (const auto& card : cards) {
    pc::MachineOptions options;
    options.soundBlasterPort = card;
    Machine m(options, gNull);
    pc::Runtime rt(m);
    std::optional<uint16_t> found;
    RunProgram(rt, [&] { found = Probe(); });
    EXPECT_EQ(found, card);
  }
}

TEST(SoundBlaster, AbsentCardPortsReadFF) {
  pc::MachineOptions options;
  options.soundBlasterPort = std::nullopt;
  Machine m(options, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    dos::OutPortB(0x226, 1);
    dos::OutPortB(0x226, 0);
    for (uint16_t p : {uint16_t{0x22A}, uint16_t{0x22C}, uint16_t{0x22E}}) EXPECT_EQ(dos::InPortB(p), 0xFF);
  });
}

TEST(SoundBlaster, AnswerComesOnceAfterTheResetTime) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    dos::OutPortB(0x226, 1);
    dos::OutPortB(0x226, 0);
    EXPECT_FALSE(dos::InPortB(0x22E) & 0x80);  // 1 us after the reset: not yet
    int reads = 1;
    while (!(dos::InPortB(0x22E) & 0x80)) ++reads;
    EXPECT_LT(reads, 50);
    EXPECT_EQ(dos::InPortB(0x22A), 0xAA);
    EXPECT_FALSE(dos::InPortB(0x22E) & 0x80);
  });
}

void Opl(uint8_t reg, uint8_t value) {
  dos::OutPortB(0x388, reg);
  dos::OutPortB(0x389, value);
}

TEST(Opl, ClassicAdLibDetection) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  uint8_t before = 0, after = 0;
  RunProgram(rt, [&] {
    Opl(0x04, 0x60);  // mask and stop both timers
    Opl(0x04, 0x80);  // reset the flags
    before = dos::InPortB(0x388);
    Opl(0x02, 0xFF);
    Opl(0x04, 0x21);  // start timer 1
    for (int i = 0; i < 100; ++i) dos::InPortB(0x388);  // 100 us
    after = dos::InPortB(0x388);
    Opl(0x04, 0x60);
    Opl(0x04, 0x80);
  });
  EXPECT_EQ(before & 0xE0, 0x00);
  EXPECT_EQ(after & 0xE0, 0xC0);
}

TEST(Opl, TimerTwoAndMasks) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    Opl(0x04, 0x80);
    Opl(0x03, 0xFE);  // 2 x 320 us
    Opl(0x04, 0x42);  // start timer 2, timer 1 masked
    dos::crt::Delay(1);
    EXPECT_EQ(dos::InPortB(0x388) & 0xE0, 0xA0);
    Opl(0x04, 0x80);
    EXPECT_EQ(dos::InPortB(0x388) & 0xE0, 0x00);
  });
}

// The whole status byte: bit 7 when an unmasked timer flag is up, bit 6 timer 1's flag,
// bit 5 timer 2's, bits 1 and 2 always 1 on an OPL2, the rest 0.
TEST(Opl, StatusBitsOfTheTimers) {
  struct Write {
    uint8_t reg, value;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;  // at time 0
    uint64_t readAt;
    uint8_t status;
  };
  const Case cases[] = {
      {"reset", {}, 0, 0x06},
      {"timer 1 before its first overflow", {{0x02, 0xFF}, {0x04, 0x01}}, 79'999, 0x06},
      {"timer 1 at 80 us", {{0x02, 0xFF}, {0x04, 0x01}}, 80'000, 0xC6},
      {"timer 2 at 640 us", {{0x03, 0xFE}, {0x04, 0x02}}, 640'000, 0xA6},
      {"timer 2 at 639 us", {{0x03, 0xFE}, {0x04, 0x02}}, 639'999, 0x06},
      {"both", {{0x02, 0xFF}, {0x03, 0xFF}, {0x04, 0x03}}, 320'000, 0xE6},
      {"timer 1 masked", {{0x02, 0xFF}, {0x04, 0x41}}, 200'000, 0x06},
      {"timer 2 masked, timer 1 up", {{0x02, 0xFF}, {0x03, 0xFF}, {0x04, 0x23}}, 400'000, 0xC6},
      {"flags reset", {{0x02, 0xFF}, {0x04, 0x01}, {0x04, 0x80}}, 0, 0x06},
      {"stopped before it ran out", {{0x02, 0x00}, {0x04, 0x01}, {0x04, 0x00}}, 1'000'000, 0x06},
  };
  for (const Case& c : cases) {
    pc::Opl opl;
    for (const Write& w : c.writes) {
      opl.WriteIndex(w.reg);
      opl.WriteData(w.value, 0);
    }
    EXPECT_EQ(opl.ReadStatus(c.readAt), c.status) << c.what;
  }
}

class Samples : public pc::Frontend {
 public:
  bool WantsAudio() const override { return true; }
  void Audio(const int16_t* s, size_t n) override { all.insert(all.end(), s, s + n); }
  std::vector<int16_t> all;
};

// A sine pair keyed on at about 440 Hz.
constexpr uint8_t kNote[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                                {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};

void KeyOn() {
  for (const auto& rv : kNote) Opl(rv[0], rv[1]);
}

TEST(Opl, KeyOnSoundsAndTheSampleCountFollowsEmulatedTime) {
  Samples audio;
  Machine m({}, audio);
  pc::Runtime rt(m);
  size_t silentBefore = 0;
  RunProgram(rt, [&] {
    dos::crt::Delay(100);
    KeyOn();
    silentBefore = audio.all.size();
    dos::crt::Delay(500);
  });
  EXPECT_EQ(audio.all.size(), pc::SamplesBy(m.NowNs()));
  EXPECT_NEAR(static_cast<double>(audio.all.size()), 0.6 * 49716, 200);
  ASSERT_GT(audio.all.size(), silentBefore + 1000);
  EXPECT_TRUE(std::all_of(audio.all.begin(), audio.all.begin() + static_cast<long>(silentBefore),
                          [](int16_t s) { return s == 0; }));
  const auto loudest = *std::max_element(audio.all.begin() + static_cast<long>(silentBefore), audio.all.end(),
                                         [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
  EXPECT_GT(std::abs(loudest), 1000);
}

// Without synthesis the chip makes no samples but keeps its registers; synthesis turned on
// again sounds the note keyed on meanwhile.
TEST(Opl, SynthesisTurnedOnAgainTakesTheRegistersAsTheyAre) {
  pc::Opl opl;
  opl.SetSynthesis(false);
  for (const auto& rv : kNote) {
    opl.WriteIndex(rv[0]);
    opl.WriteData(rv[1], 0);
  }
  opl.RenderTo(100 * pc::kNsPerMs);
  EXPECT_TRUE(opl.Pending().empty());
  EXPECT_EQ(opl.SamplesRendered(), pc::SamplesBy(100 * pc::kNsPerMs));
  EXPECT_EQ(opl.Register(0xB0), 0x31);
  opl.SetSynthesis(true);
  opl.RenderTo(200 * pc::kNsPerMs);
  ASSERT_EQ(opl.Pending().size(), pc::SamplesBy(200 * pc::kNsPerMs) - pc::SamplesBy(100 * pc::kNsPerMs));
  const auto loudest = *std::max_element(opl.Pending().begin(), opl.Pending().end(),
                                         [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
  EXPECT_GT(std::abs(loudest), 1000);
}

// The card's output stage is AC-coupled: a chip output held at one level (the phase frozen
// by a frequency of 0 while the note is held) decays to nothing instead of staying as an offset.
TEST(Opl, HeldLevelDecaysAtTheOutput) {
  Samples audio;
  Machine m({}, audio);
  pc::Runtime rt(m);
  size_t frozen = 0;
  RunProgram(rt, [&] {
    KeyOn();
    Opl(0x23, 0x21);  // the carrier holds its sustain, at full level
    Opl(0x83, 0x07);
    dos::crt::Delay(203);
    Opl(0xA0, 0x00);
    Opl(0xB0, 0x20);  // still keyed on, frequency 0
    frozen = static_cast<size_t>(pc::SamplesBy(m.NowNs()));
    dos::crt::Delay(600);
  });
  ASSERT_GT(audio.all.size(), frozen + 20000);
  const auto at = [&](double seconds) { return audio.all[frozen + static_cast<size_t>(seconds * 49716)]; };
  ASSERT_GT(std::abs(at(0.001)), 2000) << "the frozen level";
  EXPECT_LT(std::abs(at(0.3)), 3);
  EXPECT_LT(std::abs(audio.all.back()), 3);
}

}  // namespace
