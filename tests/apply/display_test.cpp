// The palette, cursor and CRT controller procedures, each driven by a small body.
#include <gtest/gtest.h>

#include <string>

#include "apply/display/crtc.h"
#include "apply/display/palette.h"
#include "pc/vga.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

using pc::VgaTiming;

bool InRetrace(uint64_t ns) { return (pc::Vga::StatusAt(ns) & 0x08) != 0; }
uint64_t FrameOf(uint64_t ns) { return ns / VgaTiming::kFrameNs; }

void WaitRetraceOn() {
  while ((dos::InPortB(0x3DA) & 0x08) == 0) {
  }
}

void WaitDisplayed() {
  while ((dos::InPortB(0x3DA) & 0x09) != 0) {
  }
}

Palette Ramp() {
  Palette p;
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + 3) % 64);
  return p;
}

// The DAC data writes of the run.
std::vector<PortWrite> DacWrites(const Rig& rig) {
  std::vector<PortWrite> out;
  for (const PortWrite& w : rig.writes)
    if (w.port == 0x3C9) out.push_back(w);
  return out;
}

struct WriteCase {
  const char* name;
  bool inRetrace;
};

class WritePaletteTiming : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritePaletteTiming, EachHalfIsOneRunStartedInARetrace) {
  Rig rig;
  uint64_t called = 0;
  const Palette ramp = Ramp();
  Palette back{};
  RunBody(rig, [&] {
    if (GetParam().inRetrace) {
      WaitRetraceOn();
    } else {
      WaitDisplayed();
    }
    called = Now();
    WritePalette(ramp.data());
    ReadPalette(back.data());
  });
  const std::vector<PortWrite> dac = DacWrites(rig);
  ASSERT_EQ(dac.size(), 768u);
  if (GetParam().inRetrace) {
    EXPECT_LE(dac[0].ns - called, 3 * pc::Machine::kPortNs);  // the index, one status read, the byte
  } else {
    EXPECT_EQ(FrameOf(dac[0].ns), FrameOf(called));  // the retrace of the frame being shown
  }
  for (size_t half : {0u, 384u}) {
    EXPECT_TRUE(InRetrace(dac[half].ns)) << "half at " << half;
    for (size_t i = half + 1; i < half + 384; ++i) ASSERT_EQ(dac[i].ns - dac[i - 1].ns, pc::Machine::kPortNs) << i;
  }
  EXPECT_GT(dac[384].ns - dac[383].ns, pc::Machine::kPortNs);  // the second half waited for a retrace
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(dac[i].value, ramp[i]) << i;
  EXPECT_TRUE(back == ramp);
}

INSTANTIATE_TEST_SUITE_P(Calls, WritePaletteTiming,
                         ::testing::Values(WriteCase{"duringRetrace", true}, WriteCase{"midFrame", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Fades, FadeOutThenInComesBackToTheColours) {
  Rig rig;
  const Palette ramp = Ramp();
  RunBody(rig, [&] {
    PaletteInit();
    WritePalette(ramp.data());
    FadeOut(ramp.data());
    FadeIn(ramp.data());
    SetBlackPalette();
  });
  const std::vector<Segment> segments = SplitFades(rig.palettes);
  ASSERT_EQ(KindsOf(segments), "1OI1");
  EXPECT_TRUE(segments[1].target == ramp);
  EXPECT_TRUE(segments[2].target == ramp);
  EXPECT_TRUE(segments[3].target == Palette{});
}

TEST(Fades, StepsScaleEachComponentByTheStepOver32RoundedDown) {
  Rig rig;
  static Palette p{};
  p[0] = 63;
  p[1] = 1;
  p[2] = 32;
  RunBody(rig, [] { FadeIn(p.data()); });
  ASSERT_EQ(rig.palettes.size(), 33u);
  // Worked values: 63 gives 1, 31, 61 and 63 at steps 1, 16, 31 and 32; 1 stays 0 until 32;
  // 32 gives 1 at step 1 and 16 at step 16.
  struct Step { size_t step; int high, low, half; };
  for (const Step& w : {Step{0, 0, 0, 0}, Step{1, 1, 0, 1}, Step{16, 31, 0, 16}, Step{31, 61, 0, 31}, Step{32, 63, 1, 32}}) {
    const Palette& written = rig.palettes[w.step].dac;
    EXPECT_EQ(written[0], w.high) << "step " << w.step;
    EXPECT_EQ(written[1], w.low) << "step " << w.step;
    EXPECT_EQ(written[2], w.half) << "step " << w.step;
  }
}

struct LineCompareCase {
  uint16_t value;
  uint8_t reg18;
  bool overflowBit4, maxScanBit6;
};

class LineCompare : public ::testing::TestWithParam<LineCompareCase> {};

TEST_P(LineCompare, CalledInARetraceWritesInTheNextOne) {
  const LineCompareCase& c = GetParam();
  Rig rig;
  uint64_t called = 0;
  RunBody(rig, [&] {
    WaitRetraceOn();
    called = Now();
    SetLineCompare(c.value);
  });
  uint64_t written = 0;
  for (size_t i = 1; i < rig.writes.size(); ++i)
    if (rig.writes[i].port == 0x3D5 && rig.writes[i - 1].port == 0x3D4 && rig.writes[i - 1].value == 0x18)
      written = rig.writes[i].ns;
  ASSERT_NE(written, 0u);
  EXPECT_EQ(FrameOf(written), FrameOf(called) + 1);
  EXPECT_TRUE(InRetrace(written));
  const pc::Vga& vga = rig.machine().vga();
  const pc::Vga fresh;
  EXPECT_EQ(vga.Crtc(0x18), c.reg18);
  EXPECT_EQ((vga.Crtc(0x07) & 0x10) != 0, c.overflowBit4);
  EXPECT_EQ((vga.Crtc(0x09) & 0x40) != 0, c.maxScanBit6);
  EXPECT_EQ(vga.Crtc(0x07) & ~0x10, fresh.Crtc(0x07) & ~0x10);
  EXPECT_EQ(vga.Crtc(0x09) & ~0x40, fresh.Crtc(0x09) & ~0x40);
}

INSTANTIATE_TEST_SUITE_P(Values, LineCompare,
                         ::testing::Values(LineCompareCase{100, 100, false, false},
                                           LineCompareCase{300, 300 & 0xFF, true, false},
                                           LineCompareCase{511, 0xFF, true, false},
                                           LineCompareCase{600, 600 & 0xFF, false, true},
                                           LineCompareCase{1023, 0xFF, true, true}));

struct ResetCase {
  uint8_t overflow, maxScan;
};

class ResetDisplay : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetDisplay, StartZeroNoSplitOtherBitsKept) {
  const ResetCase& c = GetParam();
  Rig rig;
  RunBody(rig, [&] {
    const auto crtc = [](uint8_t index, uint8_t value) {
      dos::OutPortB(0x3D4, index);
      dos::OutPortB(0x3D5, value);
    };
    crtc(0x0C, 0x12);
    crtc(0x0D, 0x34);
    crtc(0x18, 0x20);
    crtc(0x11, 0x0E);  // registers 0..7 unprotected, so Overflow takes every bit
    crtc(0x07, c.overflow);
    crtc(0x09, c.maxScan);
    ResetDisplayStart();
  });
  const pc::Vga& vga = rig.machine().vga();
  EXPECT_EQ(vga.Crtc(0x0C), 0);
  EXPECT_EQ(vga.Crtc(0x0D), 0);
  EXPECT_EQ(vga.Crtc(0x18), 0xFF);
  EXPECT_EQ(vga.Crtc(0x07), c.overflow | 0x10);
  EXPECT_EQ(vga.Crtc(0x09), c.maxScan & ~0x40);
}

INSTANTIATE_TEST_SUITE_P(Registers, ResetDisplay,
                         ::testing::Values(ResetCase{0x1F, 0x4F}, ResetCase{0x00, 0xFF}, ResetCase{0xEF, 0x40},
                                           ResetCase{0x10, 0x0F}));

struct CursorCase {
  const char* name;
  std::string calls;  // H: HideCursor, R: RestoreCursor
  uint16_t shape;
  uint16_t saved;
};

class Cursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(Cursor, RestoreGivesBackWhatHideSaved) {
  const CursorCase& c = GetParam();
  Rig rig;
  RunBody(rig, [&] {
    CursorShape = 0;  // as the program is loaded
    for (char call : c.calls) (call == 'H' ? HideCursor : RestoreCursor)();
  });
  EXPECT_EQ(rig.machine().videoBios().CursorShape(), c.shape);
  EXPECT_EQ(CursorShape, c.saved);
  EXPECT_EQ((rig.machine().vga().Crtc(0x0A) & 0x20) != 0, c.shape == 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Calls, Cursor,
                         ::testing::Values(CursorCase{"hide", "H", 0xFFFF, 0x0607},
                                           CursorCase{"hideRestore", "HR", 0x0607, 0x0607},
                                           CursorCase{"hideTwiceRestore", "HHR", 0xFFFF, 0xFFFF},
                                           CursorCase{"restoreFirst", "R", 0x0000, 0x0000}),
                         [](const auto& p) { return std::string(p.param.name); });

struct ScrollCase {
  const char* name;
  uint8_t step;
  uint16_t steps;
  std::string up, down;  // S<start address> and P<preset row scan> register writes in order
};

// The start address (a write of 0x0D completes it) and preset row scan writes, as text, with
// the frame of each preset write.
std::string ScrollEvents(const Rig& rig, size_t from, size_t to, std::vector<uint64_t>& presetFrames) {
  std::string out;
  uint8_t index = 0, high = 0;
  for (size_t i = from; i < to; ++i) {
    const PortWrite& w = rig.writes[i];
    if (w.port == 0x3D4) {
      index = w.value;
      continue;
    }
    if (w.port != 0x3D5) continue;
    if (index == 0x0C) high = w.value;
    if (index == 0x0D) out += " S" + std::to_string(high << 8 | w.value);
    if (index == 0x08) {
      out += " P" + std::to_string(w.value);
      presetFrames.push_back(FrameOf(w.ns));
    }
  }
  return out.empty() ? out : out.substr(1);
}

class Scroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(Scroll, RowUpThenDownComesBack) {
  const ScrollCase& c = GetParam();
  Rig rig;
  size_t afterUp = 0;
  uint16_t startAfterUp = 0, startAfterDown = 0;
  RunBody(rig, [&] {
    ScrollInit();
    ScrollState.startAddress = 800;
    ScrollState.scrollStep = c.step;
    ScrollState.scrollSteps = c.steps;
    ScrollRowUp();
    startAfterUp = ScrollState.startAddress;
    afterUp = rig.writes.size();
    ScrollRowDown();
    startAfterDown = ScrollState.startAddress;
  });
  EXPECT_EQ(startAfterUp, 720);
  EXPECT_EQ(startAfterDown, 800);
  std::vector<uint64_t> upFrames, downFrames;
  EXPECT_EQ(ScrollEvents(rig, 0, afterUp, upFrames), c.up);
  EXPECT_EQ(ScrollEvents(rig, afterUp, rig.writes.size(), downFrames), c.down);
  for (const auto* frames : {&upFrames, &downFrames})
    for (size_t i = 1; i < frames->size(); ++i) EXPECT_EQ((*frames)[i], (*frames)[i - 1] + 1) << "one step a frame";
  const pc::Vga& vga = rig.machine().vga();
  EXPECT_EQ(vga.Crtc(0x08), 0);
  EXPECT_EQ(vga.StartAddress(), 800);
}


// What the top scan line of every presented frame shows, as a scan line count from the start
// of video memory: each video row r holds glyph 0x80 + r in cell 0 (every line reads 0x80 + r)
// and glyph 1 in cell 1 (line n reads n).
class FrameTops : public pc::Frontend {
 public:
  pc::PixelNeed WantsPixels() const override { return pc::PixelNeed::kAlways; }
  void Present(const pc::Frame& frame) override {
    const std::vector<uint32_t>& pixels = frame.Pixels();
    const auto byte = [&](int cell) {
      int b = 0;
      for (int k = 0; k < 8; ++k) b = b << 1 | (pixels[static_cast<size_t>(cell * 9 + k)] == 0xFFFFFFu);
      return b;
    };
    tops.push_back((byte(0) - 0x80) * 16 + byte(1));
  }
  std::vector<int> tops;
};

uint8_t gProbeFont[256 * 16];

void LoadProbeScreen() {
  for (int n = 0; n < 16; ++n) gProbeFont[16 + n] = static_cast<uint8_t>(n);
  for (int c = 0x80; c < 0x100; ++c)
    for (int n = 0; n < 16; ++n) gProbeFont[c * 16 + n] = static_cast<uint8_t>(c);
  LoadFont(gProbeFont);
  HideCursor();
  uint8_t* mem = dos::VideoMemory();
  for (int r = 0; r < 40; ++r) {
    mem[r * 160] = static_cast<uint8_t>(0x80 + r);
    mem[r * 160 + 1] = 0x0F;
    mem[r * 160 + 2] = 0x01;
    mem[r * 160 + 3] = 0x0F;
  }
}

// The pictures a row scroll presents move by one step each, never showing the new start
// address with a preset row scan meant for the old one.
TEST_P(Scroll, EveryPresentedFrameMovesOneStep) {
  const ScrollCase& c = GetParam();
  FrameTops frames;
  pc::Machine machine({}, frames);
  static const ScrollCase* current;
  current = &c;
  machine.Run(Program{nullptr, +[] {
    LoadProbeScreen();
    ScrollInit();
    ScrollState.startAddress = 800;  // row 10 at the top
    ApplyStartAddress();
    dos::crt::Delay(50);
    ScrollState.scrollStep = current->step;
    ScrollState.scrollSteps = current->steps;
    ScrollRowUp();
    ScrollRowDown();
    dos::crt::Delay(50);
  }});
  std::vector<int> seen;  // from the first frame with row 10 at the top
  for (const int top : frames.tops)
    if ((seen.empty() && top == 160) || (!seen.empty() && seen.back() != top)) seen.push_back(top);
  std::vector<int> want;
  for (int p = 160; p >= 144; p -= c.step) want.push_back(p);
  for (int p = 144 + c.step; p <= 160; p += c.step) want.push_back(p);
  EXPECT_EQ(seen, want);
}

INSTANTIATE_TEST_SUITE_P(Steps, Scroll,
                         ::testing::Values(ScrollCase{"fourByFour", 4, 3, "S720 P12 P8 P4 P0", "P4 P8 P12 S800 P0"},
                                           ScrollCase{"twoByEight", 8, 1, "S720 P8 P0", "P8 S800 P0"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace applytest
