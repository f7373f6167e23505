// apply driven a frame at a time from outside, as a page in a browser or a server drives it,
// is the blocking loop's run: every frame's pixels and cells, the sound, the answer file, the
// exit code and the time it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

struct Observed {
  int exitCode = -1;
  uint64_t endNs = 0;
  std::vector<uint64_t> pixels;  // a hash of each frame's picture, as the rows it changed
  std::vector<uint64_t> cells;   // and of its text rows
  std::vector<int16_t> audio;
  std::string answers;
  int steps = 0;
};

Observed Tour(bool stepped, const std::filesystem::path& dir) {
  Observed o;
  RunPlan plan;
  plan.script =
      "wait 4500ms\npress Enter\nwait 3500ms\npress PgDn\nwait 1s\nhold Esc 800ms\nwait 3s\npress Right\n"
      "press Enter\nwait 2500ms\ntype Handle\npress Esc\nwait 2500ms\npress Right\npress Enter\n";
  plan.endAfterSeconds = 60;  // a run that misses its way out still ends
  plan.directory = dir;
  plan.onFrame = [&o](pc::Runtime& rt) {
    const pc::TextScreen cells = rt.machine().vga().Cells(rt.machine().vga().Shown());
    o.cells.push_back(HashText(reinterpret_cast<const uint8_t*>(cells.data()), sizeof cells));
  };
  Rig rig(plan);
  // The picture is kept from frame to frame: the rows a frame redrew, and where, say all of it.
  rig.onPresent = [&o](const pc::Frame& frame) {
    const pc::LineSpan span = frame.ChangedLines();
    const uint32_t* from = frame.Pixels().data() + span.first * pc::Frame::kWidth;
    const std::string_view rows(reinterpret_cast<const char*>(from),
                                static_cast<size_t>((span.end - span.first) * pc::Frame::kWidth) * sizeof *from);
    o.pixels.push_back(std::hash<std::string_view>{}(rows) ^ static_cast<uint64_t>(span.first) << 48 ^
                       static_cast<uint64_t>(span.end) << 32);
  };
  o.exitCode = stepped ? rig.StartStepping(kProgram, [&o] { ++o.steps; }) : rig.Start(kProgram);
  o.endNs = rig.machine().NowNs();
  o.audio = rig.audio;
  std::ostringstream answers;
  answers << std::ifstream(dir / "Ha-APPLY.VTX", std::ios::binary).rdbuf();
  o.answers = answers.str();
  return o;
}

TEST(SteppedRun, AFrameAStepIsTheBlockingLoopsRun) {
  const auto root = std::filesystem::temp_directory_path() / ("apply_stepped_" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "blocking");
  std::filesystem::create_directories(root / "stepped");
  const Observed blocking = Tour(false, root / "blocking");
  const Observed stepped = Tour(true, root / "stepped");
  std::filesystem::remove_all(root);

  ASSERT_EQ(blocking.exitCode, 0);
  ASSERT_GT(blocking.pixels.size(), 1000u);
  ASSERT_FALSE(blocking.audio.empty());
  ASSERT_EQ(blocking.answers.substr(0, 8), "Handle\r\n");
  EXPECT_EQ(stepped.exitCode, blocking.exitCode);
  EXPECT_EQ(stepped.endNs, blocking.endNs);
  EXPECT_EQ(static_cast<size_t>(stepped.steps), blocking.pixels.size()) << "one step a frame";
  EXPECT_TRUE(stepped.pixels == blocking.pixels);
  EXPECT_TRUE(stepped.cells == blocking.cells);
  EXPECT_TRUE(stepped.audio == blocking.audio);
  EXPECT_EQ(stepped.answers, blocking.answers);
}

}  // namespace
}  // namespace applytest
