// A run nobody listens to skips the synthesis of the sound, and nothing else changes: the
// screens, the captures, the timing, the chip's registers, status and timers and the player's
// levels are those of a run that synthesises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apply/player/player.h"
#include "pc/dos.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

bool Same(const PlayerStatusBlock& a, const PlayerStatusBlock& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const PortWrite& a, const PortWrite& b) { return a.ns == b.ns && a.port == b.port && a.value == b.value; }
bool Same(uint64_t a, uint64_t b) { return a == b; }

// Where two records first differ, as text ("" when they agree).
template <typename T>
std::string FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!Same(a[i], b[i])) return "at " + std::to_string(i);
  }
  return a.size() == b.size() ? "" : "in length: " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

struct Observed {
  int exitCode;
  uint64_t endNs;
  std::vector<uint64_t> screenTimes;
  std::vector<std::string> screens;
  std::vector<uint64_t> paletteTimes;
  std::vector<PortWrite> writes;
  uint64_t soundReads;
  std::vector<PlayerStatusBlock> status;  // once a frame
  std::vector<uint64_t> chip;             // the registers, once a frame
  std::vector<std::string> captures;      // the bytes of each shot and text file, and of the answer file
  size_t samples;
};

Observed RunWhole(bool listening, const std::filesystem::path& dir) {
  // The script's captures, then the form's answer file.
  const std::vector<std::string> files = {"menu.png", "menu.txt", "viewer.txt", "form.png",
                                          "form.txt", "end.txt",  "Ha-APPLY.VTX"};
  std::string script = "wait 4500ms\nshot " + (dir / files[0]).string() + "\ntext " + (dir / files[1]).string() +
                       "\npress Enter\nwait 3500ms\npress PgDn\nwait 1s\ntext " + (dir / files[2]).string() +
                       "\nhold Esc 800ms\nwait 3s\npress Right\npress Enter\nwait 2500ms\ntype Handle\npress Down\n"
                       "shot " + (dir / files[3]).string() + "\ntext " + (dir / files[4]).string() +
                       "\npress Esc\nwait 2500ms\npress Right\npress Enter\nwait 2500ms\ntext " + (dir / files[5]).string() +
                       "\n";
  Observed o;
  RunPlan plan;
  plan.script = script;
  plan.listening = listening;
  plan.endAfterSeconds = 60;  // a run that misses its way out still ends
  plan.directory = dir;  // the form's answer file lands here
  plan.onFrame = [&](pc::Runtime& runtime) {
    PlayerStatusBlock s;
    PlayerReadStatus(&s);
    o.status.push_back(s);
    uint8_t regs[256];
    for (int reg = 0; reg < 256; ++reg) regs[reg] = runtime.machine().opl().Register(static_cast<uint8_t>(reg));
    o.chip.push_back(HashText(regs, sizeof regs));
  };
  Rig rig(plan);
  o.exitCode = rig.Start(kProgram);
  o.endNs = rig.machine().NowNs();
  for (const Snapshot& s : rig.screens) {
    o.screenTimes.push_back(s.ns);
    o.screens.push_back(s.Text() + (s.dacBlack ? "black" : ""));
  }
  for (const PaletteWrite& p : rig.palettes) o.paletteTimes.push_back(p.ns);
  o.writes = rig.writes;
  o.soundReads = rig.soundReads;
  for (const std::string& f : files) {
    std::ifstream in(dir / f, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    o.captures.push_back(bytes.str());
  }
  o.samples = rig.audio.size();
  return o;
}

TEST(UnheardRun, ObservesAllThatARunWithSoundDoes) {
  const auto root = std::filesystem::temp_directory_path() / ("apply_unheard_" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "heard");
  std::filesystem::create_directories(root / "unheard");
  const Observed heard = RunWhole(true, root / "heard");
  const Observed unheard = RunWhole(false, root / "unheard");
  std::filesystem::remove_all(root);

  ASSERT_EQ(heard.exitCode, 0);
  ASSERT_GT(heard.samples, 0u);
  EXPECT_EQ(unheard.samples, 0u) << "nobody listened, yet the sound was made";
  EXPECT_EQ(unheard.exitCode, heard.exitCode);
  EXPECT_EQ(unheard.endNs, heard.endNs);
  EXPECT_EQ(unheard.screenTimes, heard.screenTimes);
  EXPECT_TRUE(unheard.screens == heard.screens);
  EXPECT_EQ(unheard.paletteTimes, heard.paletteTimes);
  EXPECT_EQ(FirstDifference(unheard.writes, heard.writes), "") << "port writes";
  EXPECT_EQ(unheard.soundReads, heard.soundReads);
  EXPECT_EQ(FirstDifference(unheard.status, heard.status), "") << "the player's status, frame by frame";
  EXPECT_EQ(FirstDifference(unheard.chip, heard.chip), "") << "the chip's registers, frame by frame";
  for (size_t i = 0; i < heard.captures.size(); ++i) {
    EXPECT_FALSE(heard.captures[i].empty()) << "capture " << i;
    EXPECT_TRUE(unheard.captures[i] == heard.captures[i]) << "capture " << i;
  }
}

}  // namespace
}  // namespace applytest
