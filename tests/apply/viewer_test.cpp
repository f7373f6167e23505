// The information viewer on its own (a small body renders the real text and runs it) and
// inside the whole program: the status row's slide, the moves and their register writes,
// the keys as port 0x60 shows them, the indicators and the state it returns in.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "apply/display/crtc.h"
#include "apply/display/palette.h"
#include "apply/flow.h"
#include "apply/shared.h"
#include "apply/player/player.h"
#include "apply/resources/resources.h"
#include "apply/viewer.h"
#include "pc/vga.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

using pc::VgaTiming;

uint64_t FrameOf(uint64_t ns) { return ns / VgaTiming::kFrameNs; }

// What one presented frame showed of the viewer.
struct Frame {
  uint64_t ns;
  uint8_t port60;         // the last byte the keyboard sent
  int biosKeys;           // keys waiting in the BIOS buffer
  uint8_t up, down;       // the arrow indicators' attributes
  uint8_t esc[3];         // the attributes of "ESC"
  uint8_t meter[80][2];   // row 0's cells
  bool closing = false;   // the status row is sinking, or gone
  uint16_t top;           // the cell the frame's first scan line starts with
  pc::TextScreen cells;   // the text view of the frame (terminal, text capture)
  int cursorRow, cursorCol;  // where the BIOS has the cursor (0-based), shown or not
  bool meterWritten;      // with ViewerRun::markMeter: the meter was drawn since the frame before
};

// A run of the viewer over the real text, with the music playing when asked, keys from the
// script (it starts at time 0; the viewer takes keys from about 1.8 s on). The frames kept
// are those from the end of the status row's rise on.
struct ViewerRun {
  explicit ViewerRun(const std::string& keys, bool music = false, const std::string& leave = "press Esc")
      : rig(Plan(keys, leave)) {
    withMusic = music;
  }
  RunPlan Plan(const std::string& keys, const std::string& leave) {
    RunPlan plan;
    plan.script = "wait 2s\n" + keys + "\nwait 1s\n" + leave + "\n";
    plan.endAfterSeconds = 60;  // a viewer that missed the Esc still ends
    plan.onFrame = [this](pc::Runtime& rt) {
      pc::Machine& m = rt.machine();
      if (inject) inject(m);
      const uint8_t* mem = m.vga().TextMemory();
      const pc::ScanOut& shown = m.vga().Shown();
      Frame f{m.NowNs(), m.keyboard().Data(), rt.biosKeyboard().Count(), mem[0x4B], mem[0x4F], {}, {}, false,
              shown.lines[0].address, m.vga().Cells(shown), rt.videoBios().CursorRow(), rt.videoBios().CursorColumn(),
              mem[3] != kMeterMark};
      for (int i = 0; i < 3; ++i) f.esc[i] = mem[0x65 + 2 * i];
      std::copy(mem, mem + 160, &f.meter[0][0]);
      frames.push_back(f);
      // An attribute the meter never draws, in channel 0's first cell: gone by the next frame
      // when the meter was drawn in between.
      if (markMeter) m.vga().TextMemory()[3] = kMeterMark;
    };
    return plan;
  }
  void Run() {
    RunBody(rig, [this] {
      ScrollInit();
      ReadPalette(PaletteBuffer);
      if (withMusic) PlayerStart(MusicModule);
      RunInfoViewer(RenderInfoText());
      if (withMusic) PlayerStop();
    });
    ASSERT_EQ(rig.Ended(), pc::EndReason::kReturned) << "the viewer did not see the Esc";
    events = ScrollUnitWrites(rig.writes);
    std::vector<uint64_t> slides;
    for (const CrtcEvent& e : events)
      if (e.kind == 'L') slides.push_back(e.ns);
    ASSERT_EQ(slides.size(), 34u);
    std::erase_if(frames, [&](const Frame& f) { return f.ns <= slides[16]; });
    for (Frame& f : frames) f.closing = f.ns > slides[17];
  }
  // The row moves as text: "d4" a slow row down (preset 4, 8, 12, the start address, 0),
  // "u4" a slow row up (the start address, 12, 8, 4, 0), "d8"/"u8" the fast ones; runs of
  // the same move as "d8*24". "?" marks writes that are no whole move.
  std::string Moves() const {
    std::vector<std::string> moves;
    std::vector<CrtcEvent> group;
    for (size_t i = 1; i < events.size(); ++i) {  // after the opening's start address
      const CrtcEvent& e = events[i];
      if (e.kind == 'L') continue;
      if (e.kind == 'P' && e.value == 0) {
        moves.push_back(MoveOf(group));
        group.clear();
      } else {
        group.push_back(e);
      }
    }
    if (!group.empty()) moves.push_back("?");
    return FoldRuns(moves);
  }
  static std::string MoveOf(const std::vector<CrtcEvent>& g) {
    const auto seq = [&] {
      std::string s;
      for (const CrtcEvent& e : g) s += e.kind + std::to_string(e.kind == 'P' ? e.value : 0);
      return s;
    }();
    if (seq == "P4P8P12S0") return "d4";
    if (seq == "S0P12P8P4") return "u4";
    if (seq == "P8S0") return "d8";
    if (seq == "S0P8") return "u8";
    return "?";
  }
  // Position after the last move: the start address shows text row position + 1.
  int Position() const {
    int start = 80;
    for (const CrtcEvent& e : events)
      if (e.kind == 'S') start = e.value;
    return start / 80 - 1;
  }
  std::vector<uint64_t> StartWrites() const {
    std::vector<uint64_t> out;
    for (const CrtcEvent& e : events)
      if (e.kind == 'S') out.push_back(e.ns);
    return out;
  }
  std::vector<int> LineCompares() const {
    std::vector<int> out;
    for (const CrtcEvent& e : events)
      if (e.kind == 'L') out.push_back(e.value);
    return out;
  }

  static constexpr uint8_t kMeterMark = 0x42;
  Rig rig;
  bool withMusic = false;
  bool markMeter = false;
  std::function<void(pc::Machine&)> inject;
  std::vector<Frame> frames;
  std::vector<CrtcEvent> events;
};

// ---- opening and closing ----

TEST(ViewerSlide, StatusRowRisesAndSinksIn17Steps50msApart) {
  ViewerRun run("");
  run.Run();
  std::vector<CrtcEvent> slides;
  for (const CrtcEvent& e : run.events)
    if (e.kind == 'L') slides.push_back(e);
  ASSERT_EQ(slides.size(), 34u);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(slides[static_cast<size_t>(i)].value, 399 - i) << "rise " << i;
    EXPECT_EQ(slides[static_cast<size_t>(17 + i)].value, 384 + i) << "sink " << i;
  }
  for (size_t i = 1; i < slides.size(); ++i) {
    if (i == 17) continue;  // the browsing in between
    const uint64_t gap = slides[i].ns - slides[i - 1].ns;
    EXPECT_GE(gap, 50 * pc::kNsPerMs) << i;
    EXPECT_LT(gap, 50 * pc::kNsPerMs + 100'000) << i;
  }
  // The rise starts once the text has faded in; the text starts at row 1 of video memory.
  ASSERT_FALSE(run.rig.palettes.empty());
  EXPECT_GT(slides[0].ns, run.rig.palettes[32].ns);
  EXPECT_EQ(run.events.front().kind, 'S');
  EXPECT_EQ(run.events.front().value, 80);
  EXPECT_LT(run.events.front().ns, run.rig.palettes[0].ns);
  // "ESC" is lit before the row sinks, in every frame from then on.
  ASSERT_FALSE(run.frames.empty());
  for (const Frame& f : run.frames)
    for (const uint8_t a : f.esc) EXPECT_EQ(a, f.closing ? 27 : 19) << f.ns;
}

TEST(ViewerSlide, ReturnsBlackAtCellZeroUnsplitAndClearedInAttributeZero) {
  // Esc held on into the closing: its typematic repeats come while the status row sinks.
  ViewerRun run("hold Down 300ms\npress PgDn", false, "hold Esc 800ms");
  run.Run();
  pc::Machine& m = run.rig.machine();
  const pc::Vga& vga = m.vga();
  for (int i = 0; i < 256; ++i) {
    const pc::Rgb c = vga.Dac(i);
    ASSERT_TRUE(c.r == 0 && c.g == 0 && c.b == 0) << "DAC entry " << i;
  }
  EXPECT_EQ(vga.StartAddress(), 0);
  EXPECT_EQ(vga.LineCompare(), 511);
  EXPECT_EQ(vga.Crtc(0x08), 0);
  const uint8_t* mem = vga.TextMemory();
  for (int i = 0; i < 4000; i += 2) {
    ASSERT_EQ(mem[i], ' ') << "offset " << i;
    ASSERT_EQ(mem[i + 1], 0) << "offset " << i;
  }
  EXPECT_EQ(run.rig.runtime().console().TextAttr(), 0);
  EXPECT_TRUE(run.rig.runtime().biosKeyboard().Empty());  // none reaches the menu's key reads
  // The fade-out is the last palette work, to black from the palette faded in.
  const std::vector<Segment> segments = SplitFades(run.rig.palettes);
  ASSERT_EQ(KindsOf(segments), "IO");
  // Through the fade-out the cursor stands at column 1 of row 9, until the clear.
  const uint64_t fadeStart = run.rig.palettes[segments[1].first].ns, fadeEnd = run.rig.palettes.back().ns;
  int fadeFrames = 0;
  for (const Frame& f : run.frames) {
    if (f.ns <= fadeStart || f.ns >= fadeEnd) continue;
    ++fadeFrames;
    EXPECT_EQ(f.cursorRow, 8) << f.ns;
    EXPECT_EQ(f.cursorCol, 0) << f.ns;
  }
  EXPECT_GT(fadeFrames, 30);
}

// ---- moves ----

struct MoveCase {
  const char* name;
  std::string keys;
  std::string moves;
  int position;
  bool upLit, downLit;  // whether the indicator ever lit
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class ViewerMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ViewerMoves, RowsMovedAndIndicators) {
  const MoveCase& c = GetParam();
  ViewerRun run(c.keys);
  run.markMeter = true;
  run.Run();
  EXPECT_EQ(run.Moves(), c.moves);
  EXPECT_EQ(run.Position(), c.position);
  const auto lit = [&](uint8_t Frame::*which) {
    return std::any_of(run.frames.begin(), run.frames.end(), [&](const Frame& f) { return f.*which == 27; });
  };
  EXPECT_EQ(lit(&Frame::up), c.upLit);
  EXPECT_EQ(lit(&Frame::down), c.downLit);
  // Once the last move is done (a slow row up takes four frames after its start address)
  // the indicators rest, whatever is pressed after it.
  const std::vector<uint64_t> starts = run.StartWrites();
  const uint64_t lastMove = starts.size() > 1 ? starts.back() : 0;
  for (const Frame& f : run.frames) {
    if (FrameOf(f.ns) < FrameOf(lastMove) + 5) continue;
    EXPECT_EQ(f.up, 19) << f.ns;
    EXPECT_EQ(f.down, 19) << f.ns;
  }
  // The meter is drawn after every row, a page's, Home's and End's rows too: between one row's
  // start address and the next, some frame saw it drawn.
  for (size_t i = 1; i + 1 < starts.size(); ++i) {
    EXPECT_TRUE(std::any_of(run.frames.begin(), run.frames.end(),
                            [&](const Frame& f) { return f.ns > starts[i] && f.ns <= starts[i + 1] && f.meterWritten; }))
        << "no meter between row " << i << " and row " << i + 1;
  }
}

std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\n";
  return out;
}

const std::string kTenDown = Repeat("hold Down 20ms\nwait 40ms", 10);

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerMoves,
    ::testing::Values(
        MoveCase{"nothingPressed", "", "", 0, false, false},
        MoveCase{"pgDnFromTheTop", "press PgDn", "d8*24", 24, false, true},
        MoveCase{"endAfterPgDn", "press PgDn\nwait 1s\npress End\nwait 3s", "d8*134", 134, false, true},
        MoveCase{"pgDnAtTheEnd", "press PgDn\nwait 1s\npress End\nwait 4s\npress PgDn\npress Down\npress End",
                 "d8*134", 134, false, true},
        MoveCase{"upPgUpHomeAtTheTop", "press Up\npress PgUp\npress Home", "", 0, false, false},
        MoveCase{"downOneRowAPress", kTenDown, "d4*10", 10, false, true},
        MoveCase{"pgUpFromTen", kTenDown + "wait 100ms\npress PgUp", "d4*10 u8*10", 0, true, true},
        MoveCase{"upFromTen", kTenDown + "wait 100ms\nhold Up 20ms", "d4*10 u4", 9, true, true},
        MoveCase{"homeFromTheEnd", "press End\nwait 4s\npress Home\nwait 4s", "d8*134 u8*134", 0, true, true},
        // Down pressed and released while the page move runs: the next pass sees its break code.
        MoveCase{"pressBetweenTwoPasses", "press PgDn\npress Down", "d8*24", 24, false, true},
        MoveCase{"unknownKeys", "press Tab\npress A\npress Enter\npress Left", "", 0, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ViewerKeys, HoldingDownScrollsARowEachPassUntilTheRelease) {
  ViewerRun run("hold Down 1500ms");
  run.Run();
  const std::vector<uint64_t> starts = run.StartWrites();
  ASSERT_GT(starts.size(), 20u);
  // starts[0] is the opening's row 1.
  for (size_t i = 2; i < starts.size(); ++i) EXPECT_EQ(FrameOf(starts[i]) - FrameOf(starts[i - 1]), 4u) << i;
  const uint64_t release = Seconds(3.5);
  EXPECT_LT(starts.back(), release + 4 * VgaTiming::kFrameNs);
  EXPECT_GT(starts.back(), release - 4 * VgaTiming::kFrameNs);
  EXPECT_EQ(run.Moves(), "d4*" + std::to_string(starts.size() - 1));
  // Lit while the row moves under a held key.
  for (const Frame& f : run.frames) {
    if (f.ns > starts[1] && f.ns < starts.back()) {
      EXPECT_EQ(f.down, 27) << f.ns;
    }
  }
}

// While Down is held another key goes down: port 0x60 now holds its make code, the text
// stops and both indicators rest.
TEST(ViewerKeys, AnUnknownKeyStopsTheMoveAndRestsTheIndicators) {
  ViewerRun run("wait 1500ms");
  const uint64_t down = Seconds(2.1), tab = Seconds(2.6), up = Seconds(3.0);
  int step = 0;
  run.inject = [&](pc::Machine& m) {
    if (step == 0 && m.NowNs() >= down) m.keyboard().KeyDown(0x50), ++step;
    if (step == 1 && m.NowNs() >= tab) m.keyboard().KeyDown(0x0F), ++step;
    if (step == 2 && m.NowNs() >= up) m.keyboard().KeyUp(0x0F), m.keyboard().KeyUp(0x50), ++step;
  };
  run.Run();
  const std::vector<uint64_t> starts = run.StartWrites();
  ASSERT_GT(starts.size(), 3u);
  EXPECT_LT(starts.back(), tab + 5 * VgaTiming::kFrameNs);
  bool sawLit = false;
  for (const Frame& f : run.frames) {
    if (f.ns > down + 5 * VgaTiming::kFrameNs && f.ns < tab) {
      EXPECT_EQ(f.down, 27) << f.ns;
      sawLit = true;
    }
    if (f.ns > tab + 5 * VgaTiming::kFrameNs) {
      EXPECT_EQ(f.down, 19) << f.ns;
      EXPECT_EQ(f.up, 19) << f.ns;
    }
  }
  EXPECT_TRUE(sawLit);
}

// The BIOS keeps storing keys, typematic repeats too; every pass empties its buffer, so
// none wait there between passes.
TEST(ViewerKeys, EveryPassEmptiesTheBiosBuffer) {
  ViewerRun run("hold Up 1s\ntype abc\nhold PgDn 200ms");
  run.Run();
  int idleFrames = 0;
  const std::vector<uint64_t> starts = run.StartWrites();
  for (const Frame& f : run.frames) {
    const bool moving = std::any_of(starts.begin(), starts.end(), [&](uint64_t s) {
      return s <= f.ns && f.ns - s < 3 * VgaTiming::kFrameNs;
    });
    if (f.ns < Seconds(2) || moving) continue;
    ++idleFrames;
    EXPECT_LE(f.biosKeys, 1) << f.ns;  // at most one that came since the last pass
  }
  EXPECT_GT(idleFrames, 50);
}

// ---- what the frames show ----

// Each text row r holds glyph r in cell 0 (every scan line of it reads r) and glyph 0 in
// cell 1 (scan line n reads n), so the top scan line of a picture tells how many scan lines
// of video memory lie above it.
uint8_t gProbeFont[256 * 16];

int TopOf(const std::vector<uint32_t>& pixels) {
  const auto byte = [&](int cell) {
    int b = 0;
    for (int k = 0; k < 8; ++k) b = b << 1 | (pixels[static_cast<size_t>(cell * 9 + k)] == 0xFFFFFFu);
    return b;
  };
  return byte(0) * 16 + byte(1);
}

TEST(ViewerFrames, SlowRowsMoveFourScanLinesAFrameFastRowsEight) {
  RunPlan plan;
  plan.script = "wait 2s\nhold Down 20ms\nwait 100ms\npress PgDn\nwait 1s\npress Esc\n";
  plan.endAfterSeconds = 30;
  Rig rig(plan);
  std::vector<int> tops;
  // Pictures from the end of the viewer's fade-in to the start of its fade-out: white is white.
  rig.onPresent = [&](const pc::Frame& frame) {
    const std::vector<uint32_t>& pixels = frame.Pixels();
    if (rig.palettes.size() >= 33 && rig.machine().vga().Dac(0x3F).r == 63) tops.push_back(TopOf(pixels));
  };
  RunBody(rig, [] {
    for (int g = 0; g < 256; ++g)
      for (int n = 0; n < 16; ++n) gProbeFont[g * 16 + n] = static_cast<uint8_t>(g == 0 ? n : g);
    LoadFont(gProbeFont);
    HideCursor();
    uint8_t* mem = dos::VideoMemory();
    for (int r = 1; r <= 157; ++r) {
      mem[r * 160] = static_cast<uint8_t>(r);
      mem[r * 160 + 1] = 0x0F;
      mem[r * 160 + 2] = 0;
      mem[r * 160 + 3] = 0x0F;
    }
    ScrollInit();
    ReadPalette(PaletteBuffer);
    RunInfoViewer(157);
  });
  ASSERT_EQ(rig.Ended(), pc::EndReason::kReturned);
  std::vector<int> seen;
  for (const int t : tops)
    if (seen.empty() || seen.back() != t) seen.push_back(t);
  std::vector<int> want;
  for (int t = 16; t < 32; t += 4) want.push_back(t);     // row 1 at the top, then a slow row
  for (int t = 32; t <= 16 * 26; t += 8) want.push_back(t);  // 24 fast rows: row 26 at the top
  EXPECT_EQ(seen, want);
}

// The text view shows whole rows: they move when the start address does, whatever the
// preset row scan, and the bottom row is the status row with its indicators and meter.
TEST(ViewerFrames, TheTextViewMovesWholeRowsWithTheStartAddress) {
  ViewerRun run("hold Down 300ms\nwait 100ms\npress PgDn\nwait 1s\nhold Up 20ms", true);
  run.Run();
  std::set<uint16_t> tops;
  for (const Frame& f : run.frames) {
    if (f.closing) break;
    tops.insert(f.top);
    for (int r = 0; r < 24; ++r) {
      const int textRow = f.top / 80 + r - 1;  // InfoText row shown on screen row r
      for (int c = 0; c < 80; ++c) {
        const pc::Cell& cell = f.cells[static_cast<size_t>(r * 80 + c)];
        ASSERT_EQ(cell.ch, InfoText[(textRow * 80 + c) * 2]) << "row " << r << " at " << f.ns;
        ASSERT_EQ(cell.attr, InfoText[(textRow * 80 + c) * 2 + 1]) << "row " << r << " at " << f.ns;
      }
    }
    for (int c = 0; c < 80; ++c) {
      const pc::Cell& cell = f.cells[static_cast<size_t>(24 * 80 + c)];
      ASSERT_EQ(cell.ch, f.meter[c][0]) << "status row, column " << c << " at " << f.ns;
      ASSERT_EQ(cell.attr, f.meter[c][1]) << "status row, column " << c << " at " << f.ns;
    }
  }
  EXPECT_GT(tops.size(), 25u);
}

// ---- the meter in the viewer ----

TEST(ViewerMeter, DancesWithTheMusicMirroredAndDuringLongMoves) {
  ViewerRun run("wait 2s\npress End\nwait 4s", true);
  run.Run();
  const std::vector<uint64_t> starts = run.StartWrites();
  ASSERT_GT(starts.size(), 100u);
  std::set<std::string> seen, seenDuringEnd;
  for (const Frame& f : run.frames) {
    if (f.ns < Seconds(2)) continue;
    std::string cells;
    for (int c = 1; c <= 9; ++c) {
      EXPECT_EQ(f.meter[c][0], f.meter[79 - c][0]) << "channel " << c - 1 << " at " << f.ns;
      EXPECT_EQ(f.meter[c][1], f.meter[79 - c][1]) << "channel " << c - 1 << " at " << f.ns;
      cells += static_cast<char>(f.meter[c][0]);
      cells += static_cast<char>(f.meter[c][1]);
    }
    seen.insert(cells);
    if (f.ns > starts[1] && f.ns < starts.back()) seenDuringEnd.insert(cells);
  }
  EXPECT_GT(seen.size(), 20u);
  EXPECT_GT(seenDuringEnd.size(), 10u);  // the End's single pass refreshes it after every row
}

}  // namespace
}  // namespace applytest
