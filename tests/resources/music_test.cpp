// MusicModule: the module's layout, AdPlug's HSC player playing it from memory, and
// hscgen turning scores into the exact bytes the player expects (or refusing them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "apply/resources/resources.h"
#include "tests/resources/memory_provider.h"

namespace {

// The HSC layout in bytes: 128 instrument slots of 12 end at 1536, 51 order entries end at 1587,
// and the patterns follow. A pattern is 64 rows of 9 two-byte cells, so 64 * 18 = 1152.
constexpr size_t kOrderOffset = 1536, kPatternOffset = 1587, kPatternBytes = 1152;
constexpr size_t kPatterns = 17;
// 17 patterns of 64 rows at 2 ticks a row make 2176 ticks, or 128 per pattern. The playback tests
// count in calls to update(), one per tick.
constexpr int kTicksPerPass = 17 * 64 * 2;  // speed 2 throughout

// Valid for i below 51; a larger index would read pattern data.
uint8_t OrderEntry(size_t i) { return MusicModule[kOrderOffset + i]; }

TEST(MusicModuleLayout, SizeHoldsExactlySeventeenPatterns) {
  static_assert(sizeof MusicModule == 21171);
  // The remainder is checked apart from the quotient because integer division would hide stray
  // bytes: a module one byte too long still divides to 17.
  EXPECT_EQ((sizeof MusicModule - kPatternOffset) % kPatternBytes, 0u);
  EXPECT_EQ((sizeof MusicModule - kPatternOffset) / kPatternBytes, kPatterns);
}

TEST(MusicModuleLayout, OrderListPlaysEveryPatternOnceThenEnds) {
  std::set<uint8_t> seen;
  for (size_t i = 0; i < kPatterns; ++i) {
    EXPECT_LT(OrderEntry(i), kPatterns) << "position " << i;
    seen.insert(OrderEntry(i));
  }
  // 17 entries that are all below 17 and all different can only be a permutation, so no pattern is
  // skipped or repeated.
  EXPECT_EQ(seen.size(), kPatterns);
  for (size_t i = kPatterns; i < 51; ++i) EXPECT_EQ(OrderEntry(i), 0xFF) << "position " << i;
}

// A slot counts as defined when at least one of its 12 bytes is nonzero. The slot must be below
// 128, since slot 128 would start at the order list.
bool InstrumentDefined(size_t slot) {
  const uint8_t* b = &MusicModule[slot * 12];
  return std::any_of(b, b + 12, [](uint8_t v) { return v != 0; });
}

TEST(MusicModuleLayout, InstrumentsAreChipValues) {
  // The player starts channel i on instrument i, so those must exist.
  for (size_t slot = 0; slot < 9; ++slot) EXPECT_TRUE(InstrumentDefined(slot)) << "slot " << slot;
  // Unused slots are checked too; being all zero, they pass every limit.
  for (size_t slot = 0; slot < 128; ++slot) {
    const uint8_t* b = &MusicModule[slot * 12];
    // Three feedback bits above one connection bit give at most (7 << 1) | 1 = 15.
    EXPECT_LE(b[8], 0x0F) << "slot " << slot << " feedback/connection";
    EXPECT_LE(b[9], 3) << "slot " << slot << " carrier wave";
    EXPECT_LE(b[10], 3) << "slot " << slot << " modulator wave";
    EXPECT_EQ(b[11], 0) << "slot " << slot << " fine tune";
  }
}

TEST(MusicModuleLayout, EveryCellIsOneThePlayerReadsAsMeant) {
  for (size_t p = 0; p < kPatterns; ++p) {
    for (size_t row = 0; row < 64; ++row) {
      for (size_t ch = 0; ch < 9; ++ch) {
        // Cells lie row by row, with the channels side by side: pattern 1, row 2, channel 3 is at
        // 1587 + 1152 + 36 + 6 = 2781.
        const size_t at = kPatternOffset + p * kPatternBytes + row * 18 + ch * 2;
        const uint8_t note = MusicModule[at], effect = MusicModule[at + 1];
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " + std::to_string(ch));
        // With bit 7 set, the cell selects an instrument and its second byte is the slot number,
        // not an effect. The ASSERT comes before the lookup because a number of 128 or more would
        // index past the instrument table.
        if (note >= 0x80) {
          EXPECT_EQ(note, 0x80);
          ASSERT_LT(effect, 128);
          EXPECT_TRUE(InstrumentDefined(effect)) << "instrument " << int{effect};
          continue;
        }
        // Note bytes run up to 96, eight octaves of twelve, with 0 for a cell without a note; 0x7F
        // is the one value allowed above them.
        EXPECT_TRUE(note <= 96 || note == 0x7F) << "note byte " << int{note};
        const int high = effect >> 4;
        // What passes is 00, 01, 10 to 2F, 60 to 67, A0 to DF and F0 to FF.
        EXPECT_FALSE((effect >= 0x02 && effect <= 0x0F) || high == 3 || high == 4 || high == 5 || high == 7 ||
                     high == 8 || high == 9 || high == 0xE || (high == 6 && (effect & 15) > 7))
            << "effect " << std::hex << int{effect};
      }
    }
  }
}

// One player over a recording chip, loaded from the array.
struct Playback {
  // The chip is declared before the player because members are built in order and destroyed in
  // reverse, so the player's pointer stays valid for its whole life.
  RecordingOpl opl;
  ChscPlayer player{&opl};
  bool Load(const uint8_t* data, size_t size, const std::string& name = "vortaxis.hsc") {
    return player.load(name, MemoryProvider(data, size));
  }
};

TEST(MusicModulePlayback, LoadsFromMemoryUnderAnHscName) {
  Playback a;
  EXPECT_TRUE(a.Load(MusicModule, sizeof MusicModule));
  EXPECT_EQ(a.player.getpatterns(), kPatterns);
  MemoryProvider provider(MusicModule, sizeof MusicModule);
  provider.close(nullptr);  // the player may close a stream it never got
}

TEST(MusicModulePlayback, EveryChannelPlaysNotes) {
  Playback a;
  ASSERT_TRUE(a.Load(MusicModule, sizeof MusicModule));
  for (int t = 0; t < kTicksPerPass; ++t) a.player.update();
  for (size_t ch = 0; ch < 9; ++ch) EXPECT_GE(a.opl.keyOns[ch], 16) << "channel " << ch;
}

// Level of a note as the meter computes it: from the attenuations of both operators.
int NoteLevel(const RecordingOpl& opl, int ch) {
  // Offsets of each channel's modulator in the OPL register map; its carrier sits 3 higher.
  // Channel 3 therefore reads 0x48 and 0x4B. The mask with 63 drops the two key-scale bits and
  // keeps the attenuation.
  static constexpr int kOp[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  const int a = opl.regs[static_cast<size_t>(0x40 + kOp[ch])] & 63, b = opl.regs[static_cast<size_t>(0x43 + kOp[ch])] & 63;
  // Attenuation 0 is loudest, so the sum is subtracted: 0 and 0 give 16, capped to 15; 21 and 42
  // give 65 / 8 = 8; 63 and 63 give 0, so the result is never negative.
  return std::min(15, (128 - a - b) / 8);
}

TEST(MusicModulePlayback, NoteLevelsVarySoTheMeterMoves) {
  Playback a;
  ASSERT_TRUE(a.Load(MusicModule, sizeof MusicModule));
  std::set<int> levels;
  for (int t = 0; t < kTicksPerPass; ++t) {
    // The counters are copied before the tick so that a change shows which channels started a note
    // in it. Levels are read after the tick, when the registers hold that note's values.
    const auto before = a.opl.keyOns;
    a.player.update();
    for (int ch = 0; ch < 9; ++ch)
      if (a.opl.keyOns[static_cast<size_t>(ch)] != before[static_cast<size_t>(ch)]) levels.insert(NoteLevel(a.opl, ch));
  }
  EXPECT_GE(levels.size(), 5u);
  // A level of 13 needs attenuations that add up to 24 or less: (128 - 24) / 8 = 13.
  EXPECT_GE(*levels.rbegin(), 13);
}

TEST(MusicModulePlayback, SongVisitsTheOrderListAndLoopsToTheStart) {
  Playback a;
  ASSERT_TRUE(a.Load(MusicModule, sizeof MusicModule));
  std::vector<unsigned> positions;
  int firstEnd = -1;
  // The 64 extra ticks are half a pattern: enough to see position 0 again, too few to reach
  // position 1, which would lengthen the list.
  for (int t = 0; t < kTicksPerPass + 64; ++t) {
    // update() returns false when the song ends; only the first such tick is kept.
    if (!a.player.update() && firstEnd < 0) firstEnd = t;
    // After the last row the player briefly points at the end marker's slot; skip it.
    const unsigned pos = a.player.getorder();
    // Consecutive equal positions are stored once, so the list holds the visits in order and not
    // one entry per tick.
    if (pos != kPatterns && (positions.empty() || positions.back() != pos)) positions.push_back(pos);
  }
  std::vector<unsigned> expected;
  for (unsigned i = 0; i < kPatterns; ++i) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(positions, expected);
  EXPECT_NEAR(firstEnd, kTicksPerPass, 2);

  // It goes on playing after the wrap.
  const auto before = a.opl.keyOns;
  // 256 ticks are two patterns' worth, played on from the middle of position 0.
  for (int t = 0; t < 256; ++t) a.player.update();
  int more = 0;
  for (size_t ch = 0; ch < 9; ++ch) more += a.opl.keyOns[ch] - before[ch];
  EXPECT_GT(more, 20);
}

TEST(MusicModulePlayback, SecondPassSoundsLikeTheFirst) {
  // Once every channel has played (from the third pattern on), the chip must be in the same
  // state on every tick of both passes: nothing left over from the end leaks into the loop.
  Playback a;
  ASSERT_TRUE(a.Load(MusicModule, sizeof MusicModule));
  // One full register snapshot per tick, indexed by the tick number within the pass.
  std::vector<std::array<uint8_t, 256>> first;
  for (int t = 0; t < kTicksPerPass; ++t) {
    a.player.update();
    first.push_back(a.opl.regs);
  }
  for (int t = 0; t < kTicksPerPass; ++t) {
    a.player.update();
    // The player still has to run through the skipped ticks; only the comparison waits, since the
    // first pass began on a fresh chip and the second on what the song's end left there.
    if (t < 2 * 128) continue;
    for (size_t r = 0; r < 256; ++r)
      ASSERT_EQ(a.opl.regs[r], first[static_cast<size_t>(t)][r])
          << "register " << std::hex << r << std::dec << " at tick " << t << " (position " << t / 128 << ")";
  }
}

// ---- hscgen over small scores --------------------------------------------------------

// The generator in this build tree; without BUILD_DIR, found from this test's own place
// (<build>/tests/resources/resources_tests).
std::string Hscgen() {
  namespace fs = std::filesystem;
  // BUILD_DIR wins when set, and the path is not checked here; HscgenTest::SetUp does that.
  if (const char* build = std::getenv("BUILD_DIR")) return std::string(build) + "/tools/hscgen/hscgen";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty string instead of an exception, and SetUp turns that into a
  // skip.
  if (ec) return {};
  return (self.parent_path().parent_path().parent_path() / "tools/hscgen/hscgen").string();
}

// The status is the raw result of std::system, so only zero or nonzero is meaningful. An empty
// module means no .hsc was written.
struct GenResult {
  int status = 0;
  std::string output;  // stderr and stdout
  std::vector<uint8_t> module;
};

// Writes the score to <dir>/fixture.txt, runs hscgen, reads the .hsc back.
GenResult Generate(const std::string& score, const std::string& options = "") {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run side by side out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("hscgen_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "fixture.txt", cpp = dir / "out.cpp", hsc = dir / "out.hsc", log = dir / "log.txt";
  // A module left by an interrupted run would otherwise be read back as this run's output.
  fs::remove(hsc);
  // The temporary stream closes at the end of the statement, so the score is on disk before hscgen
  // starts.
  std::ofstream(in) << score;
  const std::string cmd = Hscgen() + " " + options + " " + in.string() + " " + cpp.string() + " " + hsc.string() +
                          " >" + log.string() + " 2>&1";
  GenResult r;
  r.status = std::system(cmd.c_str());
  std::ifstream l(log);
  r.output.assign(std::istreambuf_iterator<char>(l), {});
  std::ifstream h(hsc, std::ios::binary);
  if (h) r.module.assign(std::istreambuf_iterator<char>(h), {});
  fs::remove_all(dir);
  return r;
}

// The tests' expected messages count on these seven lines and on their columns, such as 3:26 for
// the carrier's level. Adding or reflowing a line shifts them all.
constexpr const char* kInstrument =
    "instrument 0 lead\n"                                                                          // line 1
    "  modulator mult=3 level=21 attack=14 decay=5 sustain=6 release=7 wave=2 ksl=2 tremolo ksr\n"  // line 2
    "  carrier   mult=9 level=42 attack=11 decay=2 sustain=4 release=8 wave=1 ksl=1 vibrato sustained\n"
    "  feedback=6 connection=add\n"
    "instrument 5 bass\n"
    "  modulator mult=1 level=0 attack=15 decay=1 sustain=1 release=1\n"
    "  carrier   mult=1 level=0 attack=15 decay=1 sustain=1 release=1\n";  // lines 1-7

// A one-pattern score; row r's text for channel 0 comes from cells (row 0 first), the rest is "---".
// The pattern header is line 8, row r is line 9 + r, the order line 73.
std::string Score(const std::vector<std::string>& cells, int rows = 64, const std::string& order = "order one\n") {
  // The row number and bar take five characters, so channel 0's cell starts at column 6 and an
  // effect after a note at column 10. Rows other than 64 make a deliberately broken score, and an
  // empty order leaves room to append patterns.
  std::string s = std::string(kInstrument) + "pattern one\n";
  for (int r = 0; r < rows; ++r) {
    char num[16];
    std::snprintf(num, sizeof num, "%02d", r);
    const std::string c0 = static_cast<size_t>(r) < cells.size() ? cells[static_cast<size_t>(r)] : "---";
    s += std::string(num) + " | " + c0 + " | --- | --- | --- | --- | --- | --- | --- | --- |\n";
  }
  return s + order;
}

class HscgenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (Hscgen().empty() || !std::filesystem::exists(Hscgen())) GTEST_SKIP() << "hscgen not found at '" << Hscgen() << "'";
  }
};

TEST_F(HscgenTest, InstrumentReachesTheChipRegistersAsWritten) {
  const GenResult g = Generate(Score({}));
  ASSERT_EQ(g.status, 0) << g.output;
  ASSERT_EQ(g.module.size(), 1587u + 1152u);
  Playback a;
  ASSERT_TRUE(a.Load(g.module.data(), g.module.size()));
  // No cell selects an instrument, so the values come from channel 0 starting on instrument 0.
  a.player.update();
  struct Case {
    int reg, value;
    const char* what;
  } cases[] = {
      {0x20, 0x80 | 0x10 | 3, "modulator tremolo, ksr, mult"},
      {0x23, 0x40 | 0x20 | 9, "carrier vibrato, sustained, mult"},
      {0x40, (2 << 6) | 21, "modulator ksl, level"},
      {0x43, (1 << 6) | 42, "carrier ksl, level"},
      {0x60, 0xE5, "modulator attack, decay"},
      {0x63, 0xB2, "carrier attack, decay"},
      {0x80, 0x67, "modulator sustain, release"},
      {0x83, 0x48, "carrier sustain, release"},
      {0xE0, 2, "modulator wave"},
      {0xE3, 1, "carrier wave"},
      {0xC0, (6 << 1) | 1, "feedback, connection"},
  };
  // Fields are packed as the score gives them: attack=14 decay=5 becomes 0xE5, and feedback=6 with
  // connection=add becomes 0x0D.
  for (const Case& c : cases) EXPECT_EQ(a.opl.regs[static_cast<size_t>(c.reg)], c.value) << c.what;
}

TEST_F(HscgenTest, NotesKeyOffAndVolumeReachTheChip) {
  const GenResult g = Generate(Score({"A-4", "C#0", "C-8", "^^^", "--- A5", "@bass", "E-5 C3"}));
  ASSERT_EQ(g.status, 0) << g.output;
  Playback a;
  ASSERT_TRUE(a.Load(g.module.data(), g.module.size()));
  struct Case {
    const char* cell;
    int reg, value;
  } cases[] = {
      {"A-4: F-number 577, block 4, key on", 0xB0, 0x20 | (4 << 2) | 2},
      {"C#0: F-number 363, block 0", 0xA0, 363 & 0xFF},
      {"C-8: F-number 686, block 7", 0xB0, 0x20 | (7 << 2) | 2},
      {"^^^: key off, pitch kept", 0xB0, (7 << 2) | 2},
      {"A5: carrier level 20, ksl kept", 0x43, (1 << 6) | 20},
      {"@bass: carrier level of the bass", 0x43, 0},
      {"E-5 C3: instrument volume on the carrier", 0x43, 12},
  };
  // The cases must stay in the order of the score's rows, because each one is checked right after
  // its row has played. For the first, 577 is 2 * 256 + 65, so B0 holds 2 in its low bits, under
  // block 4 and the key-on bit: 0x32.
  for (const Case& c : cases) {
    a.player.update();
    a.player.update();  // two ticks a row
    EXPECT_EQ(a.opl.regs[static_cast<size_t>(c.reg)], c.value) << c.cell;
  }
  // A-4, C#0, C-8 and E-5 strike; the key-off, the volume change and the instrument change must
  // not.
  EXPECT_EQ(a.opl.keyOns[0], 4);
}

TEST_F(HscgenTest, OrderListAndFillFollowTheScore) {
  std::string two = Score({}, 64, "");
  two += "pattern two\n";
  for (int r = 0; r < 64; ++r) {
    char row[64];
    std::snprintf(row, sizeof row, "%02d |||||||||\n", r);
    two += row;
  }
  two += "order two one two\n";
  const GenResult g = Generate(two);
  ASSERT_EQ(g.status, 0) << g.output;
  // The size follows the two patterns defined, not the three order entries.
  ASSERT_EQ(g.module.size(), 1587u + 2 * 1152u);
  const std::vector<uint8_t> order(g.module.begin() + 1536, g.module.begin() + 1587);
  std::vector<uint8_t> expected(51, 0xFF);
  // Patterns are numbered as they are defined, one = 0 and two = 1, so "two one two" becomes 1, 0,
  // 1 and the other 48 entries stay 0xFF.
  expected[0] = 1, expected[1] = 0, expected[2] = 1;
  EXPECT_EQ(order, expected);
}

TEST_F(HscgenTest, BrokenScoresStopWithFileLineAndColumn) {
  auto with = [](size_t row, const std::string& cell) {
    std::vector<std::string> c(64, "---");
    c[row] = cell;
    return c;
  };
  std::string tooMany = Score({}, 64, "");
  // Cutting at "00 |" drops the instruments and the header, so the rows can stand under a new
  // name. With pattern one this makes 26 patterns.
  for (int p = 0; p < 25; ++p) tooMany += "pattern p" + std::to_string(p) + "\n" + Score({}).substr(Score({}).find("00 |"));
  struct Case {
    const char* what;
    std::string score;
    std::string options;
    std::string message;  // after "fixture.txt:"
  } cases[] = {
      {"bad note name", Score(with(3, "H-4")), "", "12:6: error: bad note 'H-4'"},
      {"note below the range", Score(with(0, "C-0")), "", "9:6: error: note C-0 is out of range"},
      {"unknown instrument", Score(with(2, "@snare")), "", "11:6: error: unknown instrument 'snare'"},
      {"effect the player must not get", Score(with(1, "C-4 54")), "", "10:10: error: effect 54"},
      {"bad effect digits", Score(with(1, "C-4 AZ")), "", "10:10: error: bad effect 'AZ'"},
      {"missing row", Score({}, 63), "", "8:1: error: pattern 'one' has 63 rows"},
      {"extra row", Score({}, 65), "", "73:1: error: pattern 'one' already has 64 rows"},
      {"level out of range", [] {
         std::string s = Score({});
         // The replacement is as long as the original, so the columns stay put; 64 is one past the
         // largest 6-bit level.
         s.replace(s.find("level=42"), 8, "level=64");
         return s;
       }(), "", "3:26: error: level must be 0 to 63"},
      {"jump past the order list", Score(with(4, "--- D0")), "", "13:6: error: jump D0 lands on position 1"},
      {"unknown pattern in the order", Score({}, 64, "order one two\n"), "", "73:11: error: unknown pattern 'two'"},
      {"too many patterns", tooMany, "", "error: too many patterns"},
      {"wrong pattern count for the module", Score({}), "--patterns 17", "error: the module needs exactly 17 patterns"},
  };
  for (const Case& c : cases) {
    const GenResult g = Generate(c.score, c.options);
    EXPECT_NE(g.status, 0) << c.what;
    // The file name is checked on its own because the last two messages carry no line or column.
    EXPECT_NE(g.output.find("fixture.txt:"), std::string::npos) << c.what << ": " << g.output;
    EXPECT_NE(g.output.find(c.message), std::string::npos) << c.what << ": " << g.output;
    EXPECT_TRUE(g.module.empty()) << c.what << ": a broken score must write nothing";
  }
}

}  // namespace
