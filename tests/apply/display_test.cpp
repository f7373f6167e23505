// The palette, cursor and CRT controller procedures, each driven by a small body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "apply/display/crtc.h"
#include "apply/display/palette.h"
#include "apply/display/vga_ports.h"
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
  EXPECT_EQ(rig.runtime().videoBios().CursorShape(), c.shape);
  EXPECT_EQ(CursorShape, c.saved);
  EXPECT_EQ((rig.machine().vga().Crtc(0x0A) & 0x20) != 0, c.shape == 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Calls, Cursor,
                         ::testing::Values(CursorCase{"hide", "H", 0xFFFF, 0x0607},
                                           CursorCase{"hideRestore", "HR", 0x0607, 0x0607},
                                           CursorCase{"hideTwiceRestore", "HHR", 0xFFFF, 0xFFFF},
                                           CursorCase{"restoreFirst", "R", 0x0000, 0x0000}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the scroll unit's polls and register writes ----

// Spins on an unused port until the frame reaches the given line and nanosecond in it.
void SpinTo(int line, uint64_t inLine) {
  const uint64_t target = static_cast<uint64_t>(line) * VgaTiming::kLineNs + inLine;
  while (Now() % VgaTiming::kFrameNs != target) {
    const uint64_t phase = Now() % VgaTiming::kFrameNs;
    if (phase < target && target - phase < pc::Machine::kPortNs) break;
    dos::InPortB(0x80);
  }
}

struct PollCase {
  const char* name;
  void (*poll)();
  int line;         // where the call starts: a frame line (400.. is the vertical blank, 412-413 the retrace)
  uint64_t inLine;  // ns into that line (the horizontal blank runs from kHBlankStartNs)
  int frames;       // the frame (0: the one the call starts in) and line where it returns
  int returnLine;
  uint64_t returnInLine;
};

class Polls : public ::testing::TestWithParam<PollCase> {};

TEST_P(Polls, ReturnAtTheirEdge) {
  const PollCase& c = GetParam();
  Rig rig;
  uint64_t frameStart = 0, returned = 0;
  RunBody(rig, [&] {
    while (Now() < VgaTiming::kFrameNs) dos::InPortB(0x80);  // into the second frame
    SpinTo(c.line, c.inLine);
    frameStart = Now() / VgaTiming::kFrameNs * VgaTiming::kFrameNs;
    c.poll();
    returned = Now();
  });
  const uint64_t edge = frameStart + static_cast<uint64_t>(c.frames) * VgaTiming::kFrameNs +
                        static_cast<uint64_t>(c.returnLine) * VgaTiming::kLineNs + c.returnInLine;
  // The poll sees the edge at its first read past it: within two bus cycles.
  EXPECT_GE(returned, edge);
  EXPECT_LE(returned, edge + 2 * pc::Machine::kPortNs);
}

constexpr uint64_t kMidLine = VgaTiming::kLineNs / 4;
constexpr uint64_t kInHBlank = VgaTiming::kHBlankStartNs + 1000;

INSTANTIATE_TEST_SUITE_P(
    Edges, Polls,
    ::testing::Values(
        // WaitBlank: this line's horizontal blank, or the end of a vertical retrace.
        PollCase{"blankMidLine", WaitBlank, 100, kMidLine, 0, 100, VgaTiming::kHBlankStartNs},
        PollCase{"blankInHBlank", WaitBlank, 100, kInHBlank, 0, 100, kInHBlank},  // already there: at once
        PollCase{"blankInVerticalBlank", WaitBlank, 405, kMidLine, 0, 405, kMidLine},
        PollCase{"blankInRetrace", WaitBlank, 412, kMidLine, 0, 414, 0},
        // Retrace start: the next beginning of a retrace, never the middle of one.
        PollCase{"retraceFromDisplay", WaitRetraceStart, 100, kMidLine, 0, 412, 0},
        PollCase{"retraceFromRetrace", WaitRetraceStart, 412, kMidLine, 1, 412, 0},
        // Frame start: the first displayed line after the next retrace.
        PollCase{"frameFromDisplay", WaitFrameStart, 100, kMidLine, 1, 0, 0},
        PollCase{"frameFromRetrace", WaitFrameStart, 413, kMidLine, 1, 0, 0},
        PollCase{"frameAfterRetrace", WaitFrameStart, 420, kMidLine, 2, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

std::vector<PortWrite> CrtcAccesses(const Rig& rig, bool withReads) {
  std::vector<PortWrite> out;
  for (const PortWrite& w : rig.writes)
    if (w.port == 0x3D4 || w.port == 0x3D5) out.push_back(w);
  if (withReads)
    for (const PortWrite& r : rig.reads)
      if (r.port == 0x3D5) out.push_back({r.ns, 0xFFFF, r.value});  // 0xFFFF marks a read
  std::stable_sort(out.begin(), out.end(), [](const PortWrite& a, const PortWrite& b) { return a.ns < b.ns; });
  return out;
}

// The CRT controller accesses as text: "w18=7F" one 16-bit write of index and data,
// "i07" an index alone, "r=1F" a data read, "d=1F" a data write alone.
std::string CrtcText(const std::vector<PortWrite>& a) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].port == 0x3D4 && i + 1 < a.size() && a[i + 1].port == 0x3D5 && a[i + 1].ns == a[i].ns) {
      std::snprintf(buf, sizeof buf, " w%02X=%02X", a[i].value, a[i + 1].value);
      ++i;
    } else if (a[i].port == 0x3D4) {
      std::snprintf(buf, sizeof buf, " i%02X", a[i].value);
    } else {
      std::snprintf(buf, sizeof buf, " %c=%02X", a[i].port == 0xFFFF ? 'r' : 'd', a[i].value);
    }
    out += buf;
  }
  return out.empty() ? out : out.substr(1);
}

struct ApplyCase {
  const char* name;
  uint16_t start, lineCompare;
  uint8_t overflowBefore, maxScanBefore;
  std::string accesses;
};

class ApplyRegisters : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyRegisters, SixteenBitWritesAndReadModifyWrite) {
  const ApplyCase& c = GetParam();
  RunPlan plan;
  plan.traceReads = true;
  Rig rig(plan);
  size_t from = 0;
  RunBody(rig, [&] {
    const auto crtc = [](uint8_t index, uint8_t value) {
      dos::OutPortB(0x3D4, index);
      dos::OutPortB(0x3D5, value);
    };
    crtc(0x11, 0x0E);  // registers 0..7 unprotected, so Overflow takes every bit
    crtc(0x07, c.overflowBefore);
    crtc(0x09, c.maxScanBefore);
    from = rig.writes.size();
    rig.reads.clear();
    ScrollInit();
    ScrollState.startAddress = c.start;
    ScrollState.lineCompare = c.lineCompare;
    ApplyStartAddress();
    ApplyLineCompare();
  });
  rig.writes.erase(rig.writes.begin(), rig.writes.begin() + static_cast<std::ptrdiff_t>(from));
  EXPECT_EQ(CrtcText(CrtcAccesses(rig, true)), c.accesses);
  const pc::Vga& vga = rig.machine().vga();
  EXPECT_EQ(vga.LineCompare(), c.lineCompare);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ApplyRegisters,
    ::testing::Values(
        // 383 (0x17F): 7F, Overflow bit 4 set, Maximum Scan Line bit 6 clear; the other bits kept.
        ApplyCase{"lineCompare383", 80, 383, 0x0F, 0x4F, "w0C=00 w0D=50 w18=7F i07 r=0F d=1F i09 r=4F d=0F"},
        // 400 (0x190): 90 with bit 4 set and bit 6 clear.
        ApplyCase{"lineCompare400", 0x1234, 400, 0x1F, 0x0F, "w0C=12 w0D=34 w18=90 i07 r=1F d=1F i09 r=0F d=0F"},
        // 600 (0x258): bit 8 clear, bit 9 set.
        ApplyCase{"lineCompare600", 10800, 600, 0xFF, 0x8F, "w0C=2A w0D=30 w18=58 i07 r=FF d=EF i09 r=8F d=CF"}),
    [](const auto& p) { return std::string(p.param.name); });

// Video memory row 0 in white full blocks, every other row black: how many of the bottom
// scan lines show row 0 for a given line compare.
struct SplitCase {
  uint16_t lineCompare;
  int statusLines;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

uint8_t gBlockFont[256 * 16];

TEST_P(Split, ShowsRowZeroBelowTheLineCompare) {
  const SplitCase& c = GetParam();
  Rig rig;
  std::vector<uint32_t> last;
  rig.onPresent = [&](const pc::Frame& frame) { last = frame.Pixels(); };
  RunBody(rig, [&] {
    for (int n = 0; n < 16; ++n) gBlockFont[16 + n] = 0xFF;
    LoadFont(gBlockFont);
    HideCursor();
    uint8_t* mem = dos::VideoMemory();
    for (int i = 0; i < 16384; ++i) {
      mem[2 * i] = i < 80 ? 1 : 0;
      mem[2 * i + 1] = 0x0F;
    }
    ScrollInit();
    ScrollState.startAddress = 80;
    ApplyStartAddress();
    ScrollState.lineCompare = c.lineCompare;
    ApplyLineCompare();
    dos::crt::Delay(50);
  });
  ASSERT_EQ(last.size(), static_cast<size_t>(pc::Vga::kWidth * pc::Vga::kHeight));
  int lit = 0;
  for (int y = 0; y < pc::Vga::kHeight; ++y) {
    const bool white = last[static_cast<size_t>(y * pc::Vga::kWidth)] == 0xFFFFFFu;
    if (!white) continue;
    ++lit;
    EXPECT_GT(y, c.lineCompare) << "line " << y;
  }
  EXPECT_EQ(lit, c.statusLines);
}

INSTANTIATE_TEST_SUITE_P(Values, Split,
                         ::testing::Values(SplitCase{400, 0}, SplitCase{399, 0}, SplitCase{398, 1},
                                           SplitCase{383, 16}),
                         [](const auto& p) { return "lineCompare" + std::to_string(p.param.lineCompare); });

struct ScrollCase {
  const char* name;
  uint8_t step;
  uint16_t steps;
  std::string up, down;  // S<start address> and P<preset row scan> register writes in order
};

// The start address and preset row scan writes as text, with the frame of each preset write.
std::string ScrollEvents(const Rig& rig, size_t from, size_t to, std::vector<uint64_t>& presetFrames) {
  std::string out;
  for (const CrtcEvent& e : ScrollUnitWrites(rig.writes, from, to)) {
    if (e.kind == 'L') continue;
    out += " " + std::string(1, e.kind) + std::to_string(e.value);
    if (e.kind == 'P') presetFrames.push_back(FrameOf(e.ns));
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
  bool WantsPixels() const override { return true; }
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
  pc::Runtime runtime(machine);
  static const ScrollCase* current;
  current = &c;
  runtime.Run(Program{nullptr, +[] {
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
