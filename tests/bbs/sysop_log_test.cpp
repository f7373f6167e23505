// The sysop's log of the real host running the real module: one dated line for each thing that happened,
// in the file --log names (nothing then on standard error).
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count.h"
#include "door_fixtures.h"
#include "log_lines.h"
#include "pty_terminal.h"

namespace {

using doortest::Count;
using doortest::Fixture;
using doortest::PtyRun;
using doortest::Slurp;
using doortest::TempHome;
using testing::HasSubstr;


TEST(SysopLog, SaysWhatHappenedOneDatedLineEach) {
  enum class End { kBySelf, kKey, kSignal, kResizeThenKey };
  struct Case {
    const char* name;
    const char* home;
    std::vector<std::string> words, options;
    End end;
    std::vector<std::string> lines;  // each must stand in the log, in this order
    int code = 0;                    // under --strict
  } cases[] = {
      {"usage screen", "static", {}, {}, End::kBySelf,
       {"klavo.so starts for Sysop, without words",
        "the door showed this and cleared it at once: ■ VORTAXKLAVO v1.0 Coded by !QUiLLON! / ■ USAGE : KLAVO "
        "<YPos> <MaxRandom> <ANSIFILE>",
        "the door ended by itself"}},
      {"backdrop and animation file missing", "nofiles", {"24", "1", "NOSUCH.ANS"}, {}, End::kBySelf,
       {"klavo.so starts for Sysop, words: 24 1 NOSUCH.ANS", "the file NOSUCH.ANS to show: not found",
        "no file C:\\PB\\ENTERS\\ENTER1.ANS for the door: not found",
        "the door showed this and cleared it at once: ■ VORTAXKLAVO v1.0 Coded by !QUiLLON! / ■ Unable to load / "
        "C:\\PB\\ENTERS\\ENTER1.ANS",
        "the door ended by itself", "the door told the caller it could not open C:\\PB\\ENTERS\\ENTER1.ANS"},
       1},
      // the backdrop's name is the module's text: the log shows it printable
      {"a name with controls", "nofiles", {"24", "1", "BAD\x1b[2J\x07.ANS"}, {}, End::kBySelf,
       {"the file BAD\\x1b[2J\\x07.ANS to show: not found"}, 1},
      {"block refused", "static", {"24", "1", "BACKDROP.ANS"}, {"--heap", "10000"}, End::kBySelf,
       {"refused the door a block of 255 bytes: it holds 9945 of the 10000 bytes it may (--heap)",
        "the door ended by itself"}},
      {"key", "static", {"24", "1", "BACKDROP.ANS"}, {"--user", "Quillon"}, End::kKey,
       {"klavo.so starts for Quillon, words: 24 1 BACKDROP.ANS", "the door ended after a key"}},
      {"idle", "static", {"24", "1", "BACKDROP.ANS"}, {"--idle", "1"}, End::kBySelf, {"the door ended: idle for 1 s"}},
      {"SIGTERM", "static", {"24", "1", "BACKDROP.ANS"}, {}, End::kSignal, {"the door ended: SIGTERM"}},
      {"small terminal", "static", {"24", "1", "BACKDROP.ANS"}, {}, End::kResizeThenKey,
       {"the caller's terminal is 60x20, smaller than the door's 80x25 screen", "the door ended after a key"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome logs;
    const std::string log = (logs.path() / "door.log").string();
    std::vector<std::string> options{"--log", log};
    options.insert(options.end(), c.options.begin(), c.options.end());
    PtyRun run(doortest::DoorArgs(Fixture(c.home), c.words, options));
    if (c.end != End::kBySelf) {
      ASSERT_TRUE(run.PumpUntil([&] { return run.Row(23).find("STILL") != std::string::npos; }));
      if (c.end == End::kSignal) kill(run.pid(), SIGTERM);
      if (c.end == End::kResizeThenKey) {
        run.Resize(60, 20);
        run.PumpUntil([&] { return Slurp(log).find("60x20") != std::string::npos; }, 3000);
      }
      if (c.end != End::kSignal) run.Send("x");
    }
    EXPECT_EQ(run.WaitExit(), c.code);
    EXPECT_EQ(run.Stderr(), "");
    const std::string text = Slurp(log);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n--- the log:\n" << text;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_THAT(doortest::UnprintableLines(text), testing::IsEmpty());
  }
}

// A door that goes on after a key and is then ended from outside: the log names the signal, not the key.
TEST(SysopLog, ASignalAfterAKeyTheDoorTookIsHowItEnded) {
  TempHome home, logs;
  const std::string log = (logs.path() / "door.log").string();
  PtyRun run({"--log", log, "--home", home.path().string(), VTXCHECK_MODULE_PATH, "readkeys", "1", "readkeys", "1"});
  ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("readkeys 1:") != std::string::npos; }));
  run.Send("a");
  ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("0061") != std::string::npos; }));
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
  const std::string text = Slurp(log);
  EXPECT_THAT(text, HasSubstr("the door ended: SIGTERM (the door had taken a key)\n")) << text;
}

// What one caller's door does cannot flood the log: a line the same as the one before is counted, not
// written again, and each kind of line is written 50 times at most, the rest counted at the end.
TEST(SysopLog, RepeatedLinesAreFoldedAndEachKindCapped) {
  TempHome home, logs;
  const std::string log = (logs.path() / "door.log").string();
  std::vector<std::string> args{"--log", log, "--home", home.path().string(), VTXCHECK_MODULE_PATH};
  for (int i = 0; i < 3; ++i) args.insert(args.end(), {"show", "SAME.ANS"});
  for (int i = 0; i < 60; ++i) args.insert(args.end(), {"show", "OTHER" + std::to_string(i) + ".ANS"});
  PtyRun run(args);
  EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
  const std::string text = Slurp(log);
  EXPECT_EQ(Count(text, "the file SAME.ANS to show: not found"), 1u) << text;
  EXPECT_THAT(text, HasSubstr("the file SAME.ANS to show: not found\n"));
  EXPECT_THAT(text, HasSubstr("... said 2 more times"));
  // SAME.ANS was the first of its kind; OTHER0 to OTHER48 make 50, the rest are counted
  EXPECT_THAT(text, HasSubstr("OTHER48.ANS to show: not found (the last line of this kind for this call"));
  EXPECT_EQ(Count(text, "the file OTHER49.ANS"), 0u);
  EXPECT_THAT(text, HasSubstr("11 more line(s) of a kind said 50 times were left out; the last: "
                              "the file OTHER59.ANS to show: not found"));
  EXPECT_THAT(text, HasSubstr("the door ended by itself"));
}

// With --seed and --clock the door's random choice of animation file repeats; the clock's seconds are part
// of the draw, so other seconds choose other files.
TEST(RepeatableRuns, SeedAndClockRepeatTheDoorsChoice) {
  auto first_frame = [](const std::string& clock) {
    PtyRun run(doortest::DoorArgs(SAMPLES_HOME, {"24", "5", "BACKDROP.ANS"}, {"--seed", "3", "--clock", clock}));
    std::string frame;
    run.PumpUntil([&] {
      for (const auto& shot : run.RowShots())
        if (shot.row == 23 && !shot.text.empty()) frame = shot.text;
      return !frame.empty();
    });
    run.Send("x");
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    return frame;
  };
  const std::string once = first_frame("10:00:07");
  EXPECT_FALSE(once.empty());
  EXPECT_EQ(first_frame("10:00:07"), once);
  std::vector<std::string> others;
  for (const char* clock : {"10:00:01", "10:00:02", "10:00:03", "10:00:04"}) others.push_back(first_frame(clock));
  EXPECT_THAT(others, testing::Contains(testing::Ne(once)));
}

}  // namespace
