// The real doorhost running the real klavo module on a pseudo-terminal, read back the way a
// caller's terminal shows it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pty_terminal.h"
#include "door_fixtures.h"

namespace {

using doortest::Fixture;
using doortest::PtyRun;
using doortest::TempHome;
using testing::HasSubstr;
using testing::Not;

std::vector<std::string> DoorArgs(const char* home, std::vector<std::string> words,
                                  std::vector<std::string> options = {}) {
  return doortest::DoorArgs(Fixture(home), words, options);
}

std::vector<std::string> FramesAt(const PtyRun& run, int row) { return run.FramesAt(row); }

// The door's end steps ran and it kept nothing; code: 1 where --strict fails the run for the door's report of
// a file it could not open.
void ExpectCleanEnd(PtyRun& run, int code = 0) {
  EXPECT_EQ(run.WaitExit(), code) << run.Stderr();
  EXPECT_TRUE(run.ScreenBlank());
  EXPECT_THAT(run.Stderr(), Not(HasSubstr("kept")));
  EXPECT_THAT(run.Stderr(), Not(HasSubstr("the module left")));
  EXPECT_THAT(run.Stderr(), Not(HasSubstr("ERROR")));  // sanitizer reports
}

TEST(DoorOnTerminal, UsageScreenWithoutWords) {
  PtyRun run(DoorArgs("pingpong", {}));
  ExpectCleanEnd(run);
  ASSERT_FALSE(run.ScreensBeforeClear().empty());
  const auto& usage = run.ScreensBeforeClear().back();
  EXPECT_EQ(usage[0], "■ VORTAXKLAVO v1.0 Coded by !QUiLLON!");
  EXPECT_EQ(usage[1], "■ USAGE : KLAVO <YPos> <MaxRandom> <ANSIFILE>");
}

// The door's one failure screen names the file it could not open. The host sees the door tell the caller
// of a file it could not give it: said in the log, and a failed run under --strict.
TEST(DoorOnTerminal, LoadFailureNamesTheFullPath) {
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "--strict" : "not strict");
    std::vector<std::string> args = DoorArgs("nofiles", {"24", "1", "BACKDROP.ANS"});
    if (!strict) args.erase(args.begin());
    PtyRun run(args);
    ExpectCleanEnd(run, strict ? 1 : 0);
    EXPECT_THAT(run.Stderr(), HasSubstr("the door told the caller it could not open C:\\PB\\ENTERS\\ENTER1.ANS"));
    ASSERT_FALSE(run.ScreensBeforeClear().empty());
    const auto& failure = run.ScreensBeforeClear().back();
    EXPECT_EQ(failure[0], "■ VORTAXKLAVO v1.0 Coded by !QUiLLON!");
    EXPECT_EQ(failure[1], "■ Unable to load");
    EXPECT_EQ(failure[2], "  C:\\PB\\ENTERS\\ENTER1.ANS");
  }
}

TEST(DoorOnTerminal, PingPongAtRow24UntilAKey) {
  PtyRun run(DoorArgs("pingpong", {"24", "1", "BACKDROP.ANS"}));
  ASSERT_TRUE(run.PumpUntil([&] { return FramesAt(run, 23).size() >= 12; })) << run.Stderr();
  const std::vector<std::string> order = {"ONE", "TWO", "THREE", "FOUR", "THREE", "TWO",
                                          "ONE", "TWO", "THREE", "FOUR", "THREE", "TWO"};
  const auto frames = FramesAt(run, 23);
  for (size_t i = 0; i < order.size(); ++i) {
    // column 10 of the door is the terminal's tenth column
    EXPECT_EQ(frames[i].substr(0, 9), std::string(9, ' ')) << i;
    EXPECT_THAT(frames[i], testing::EndsWith(" " + order[i])) << i;
  }
  EXPECT_EQ(frames[0], std::string(9, ' ') + "█ ONE");
  const auto& shot = run.RowShots().back();
  EXPECT_EQ(shot.screen[0], "FIXTURE BACKDROP");  // the backdrop stays above the animation
  EXPECT_EQ(shot.screen[1], "████▓▒░");
  EXPECT_EQ(shot.screen[2], "");                 // nothing of the SAUCE after the end-of-file byte

  run.Send("x");
  ExpectCleanEnd(run);
}

TEST(DoorOnTerminal, CyclicAtRow5Column30InDarkGrey) {
  PtyRun run(DoorArgs("cyclic", {"5", "1", "BACKDROP.ANS"}));
  ASSERT_TRUE(run.PumpUntil([&] { return FramesAt(run, 4).size() >= 7; })) << run.Stderr();
  const auto frames = FramesAt(run, 4);
  const std::string pad(29, ' ');
  const std::vector<std::string> order = {"■ red", "■■ green", "■■■ blue", "■ red", "■■ green", "■■■ blue", "■ red"};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(frames[i], pad + order[i]) << i;
  const auto look = run.Cell(4, 29);
  EXPECT_EQ(look.fg, 0);  // "1;30": dark grey
  EXPECT_TRUE(look.bold);
  EXPECT_EQ(run.Row(23), "");  // row 24 untouched
  run.Send("\r");
  ExpectCleanEnd(run);
}

TEST(DoorOnTerminal, StaticDisplayShownOnceThenKeyEndsIt) {
  PtyRun run(DoorArgs("static", {"0", "1", "BACKDROP.ANS"}));  // row 0 means row 24
  ASSERT_TRUE(run.PumpUntil([&] { return !FramesAt(run, 23).empty() && run.Row(23).find("STILL") != std::string::npos; }));
  run.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(FramesAt(run, 23), std::vector<std::string>{"    ──┤ STILL ├──"});
  const auto look = run.Cell(23, 4);
  EXPECT_EQ(look.fg, 5);  // "1;35": light purple
  EXPECT_TRUE(look.bold);
  run.Send(" ");
  ExpectCleanEnd(run);
}

TEST(DoorOnTerminal, Utf8OutputLooksTheSame) {
  PtyRun run(DoorArgs("static", {"24", "1", "BACKDROP.ANS"}, {"--charset", "utf8"}), /*cp437=*/false);
  ASSERT_TRUE(run.PumpUntil([&] { return run.Row(23).find("STILL") != std::string::npos; }));
  EXPECT_EQ(run.Row(23), "    ──┤ STILL ├──");
  EXPECT_EQ(run.Row(1), "████▓▒░");
  run.Send("q");
  ExpectCleanEnd(run);
}

// The ways a run ends without a key: all go through the door's own end steps.
TEST(DoorOnTerminal, CallerGoneOrIdleEndsThePlayCleanly) {
  {
    SCOPED_TRACE("idle");
    PtyRun run(DoorArgs("pingpong", {"24", "1", "BACKDROP.ANS"}, {"--idle", "1"}));
    ExpectCleanEnd(run);
    EXPECT_THAT(run.Stderr(), HasSubstr("idle"));
    EXPECT_FALSE(FramesAt(run, 23).empty());
  }
  {
    SCOPED_TRACE("hang-up");
    PtyRun run(DoorArgs("static", {"24", "1", "BACKDROP.ANS"}));
    ASSERT_TRUE(run.PumpUntil([&] { return run.Row(23).find("STILL") != std::string::npos; }));
    run.HangUp();
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    EXPECT_THAT(run.Stderr(), Not(HasSubstr("kept")));
    EXPECT_THAT(run.Stderr(), Not(HasSubstr("open")));
  }
}

// Paths that end before any play: nothing may be kept.
TEST(DoorOnTerminal, ShortPathsEndCleanly) {
  struct Case {
    const char* name;
    std::vector<std::string> words, options;
    int code = 0;
  } cases[] = {
      {"no file count", {"24"}, {}},
      {"zero files", {"24", "0", "BACKDROP.ANS"}, {}},
      {"negative file count", {"24", "-2", "BACKDROP.ANS"}, {}},
      {"missing backdrop (then no animation file)", {"24", "1", "NOSUCH.ANS"}, {}, 1},
      {"host short of memory", {"24", "1", "BACKDROP.ANS"}, {"--heap", "10000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run(DoorArgs("nofiles", c.words, c.options));
    ExpectCleanEnd(run, c.code);
  }
}

// Links that lead out of the home: the backdrop to the host's own environment, the animation file to a
// file elsewhere. Neither reaches the caller; the door reports the animation file it could not load.
TEST(DoorOnTerminal, LinksOutOfTheHomeAreNotFollowed) {
  TempHome home, elsewhere;
  setenv("DOORHOST_TEST_SECRET", "ENVSECRET42", 1);
  elsewhere.Write("FRAMES.ANS", "1 N 0 1\r\nSECRETFRAME\r\n");
  home.Link("BD.ANS", "/proc/self/environ");
  home.Link("ENTERS/ENTER1.ANS", elsewhere.path() / "FRAMES.ANS");
  PtyRun run({"--strict", "--home", home.path().string(), KLAVO_MODULE_PATH, "24", "1", "BD.ANS"});
  ExpectCleanEnd(run, 1);
  EXPECT_THAT(run.Output(), Not(HasSubstr("ENVSECRET42")));
  EXPECT_THAT(run.Output(), Not(HasSubstr("DOORHOST_TEST_SECRET")));
  EXPECT_THAT(run.Output(), Not(HasSubstr("SECRETFRAME")));
  ASSERT_FALSE(run.ScreensBeforeClear().empty());
  EXPECT_EQ(run.ScreensBeforeClear().back()[1], "■ Unable to load");
  unsetenv("DOORHOST_TEST_SECRET");
}

TEST(DoorHost, RefusesWhatIsNotADoorModule) {
  struct Case {
    std::string module, message;
  } cases[] = {
      {Fixture("pingpong/BACKDROP.ANS"), "cannot load"},
      {FAKE_NO_MARK_PATH, "lacks the \"PB\" mark"},
      {FAKE_OLD_VERSION_PATH, "interface version 200"},
      {FAKE_SHORT_HEADER_PATH, "not a whole header"},
      {"/nonexistent/klavo.so", "cannot load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    PtyRun run({"--home", Fixture("pingpong"), c.module, "24", "1", "BACKDROP.ANS"});
    EXPECT_EQ(run.WaitExit(), 2);
    EXPECT_THAT(run.Stderr(), HasSubstr(c.message));
    EXPECT_TRUE(run.ScreenBlank());
  }
}

// Help on -h, a usage error (exit 2) for an unknown option, before any module is loaded.
TEST(DoorHost, HelpAndUnknownOptions) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string shown, error;
  } cases[] = {
      {{"-h"}, 0, "--idle SECONDS", ""},
      {{"--help", KLAVO_MODULE_PATH}, 0, "--strict", ""},
      {{"-x", KLAVO_MODULE_PATH, "24"}, 2, "", "unknown option: -x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    PtyRun run(c.args, /*cp437=*/false);
    EXPECT_EQ(run.WaitExit(), c.exit_code) << run.Stderr();
    EXPECT_THAT(run.Output(), HasSubstr(c.shown));
    EXPECT_THAT(run.Stderr(), HasSubstr(c.error));
  }
}

// At doorhost's own terminal at full speed, each batch of output the terminal takes is one synchronized update
// (DEC mode 2026), so that it never paints a frame half drawn: every byte stands between a begin and an end
// marker, and the updates do not nest. A paced line is meant to be seen coming in, and a BBS's caller on
// --stdio may have a terminal that shows what it does not know: both get no markers.
TEST(DoorOnTerminal, EachUpdateIsSynchronizedAtFullSpeedOnly) {
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool synchronized;
  } cases[] = {{"full speed", {}, true}, {"--bps 9600", {"--bps", "9600"}, false}, {"--stdio", {"--stdio"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyRun run(DoorArgs("pingpong", {"24", "1", "BACKDROP.ANS"}, c.options));
    ASSERT_TRUE(run.PumpUntil([&] { return FramesAt(run, 23).size() >= 6; })) << run.Stderr();
    run.Send("x");
    ExpectCleanEnd(run);
    const std::string& out = run.Output();
    if (!c.synchronized) {
      EXPECT_EQ(out.find("\x1b[?2026"), std::string::npos);
      continue;
    }
    std::string outside;
    int updates = 0;
    for (size_t at = 0; at < out.size();) {
      if (out.compare(at, begin.size(), begin) != 0) {
        outside += out[at++];
        continue;
      }
      const size_t close = out.find(end, at);
      ASSERT_NE(close, std::string::npos) << "an update never ended";
      EXPECT_EQ(out.find(begin, at + begin.size()), out.find(begin, close)) << "updates nest";
      at = close + end.size();
      ++updates;
    }
    EXPECT_GE(updates, 6);  // a frame a frame at the least
    EXPECT_EQ(testing::PrintToString(outside), testing::PrintToString(std::string()));
  }
}

// The sysop at doorhost's own terminal, in a locale whose charset is neither UTF-8 nor code page 437, is told
// which charset the screen goes out in and how to change it, before the door runs and again after; a charset
// given, or a caller a BBS hands over, is told nothing.
TEST(DoorHost, ALocaleOfAnotherCharsetIsSaidBeforeAndAfter) {
  const std::string note = "doorhost: the locale's charset is ANSI_X3.4-1968 (LC_ALL=C), neither UTF-8 nor code page "
                           "437: the screen goes out as code page 437 bytes; --charset utf8 sends UTF-8 instead\n";
  struct Case {
    std::vector<std::string> options;
    size_t notes;
  } cases[] = {{{}, 2}, {{"--charset", "cp437"}, 0}, {{"--stdio"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "locale" : c.options[0]);
    std::vector<std::string> argv = {"/usr/bin/env", "LC_ALL=C", DOORHOST_PATH};
    for (const std::string& a : DoorArgs("static", {"24", "1", "BACKDROP.ANS"}, c.options)) argv.push_back(a);
    PtyRun run(PtyRun::Command{argv});
    ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("STILL") != std::string::npos; })) << run.Stderr();
    run.Send("q");
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    size_t notes = 0;
    for (size_t at = run.Stderr().find(note); at != std::string::npos; at = run.Stderr().find(note, at + 1)) ++notes;
    EXPECT_EQ(notes, c.notes) << run.Stderr();
    if (notes == 2) {  // the first before the door's first line in the log, the second after its last
      EXPECT_EQ(run.Stderr().find(note), 0u) << run.Stderr();
      EXPECT_TRUE(run.Stderr().ends_with(note)) << run.Stderr();
    }
  }
}

// What a module keeps is reported either way; only --strict makes it the exit code.
TEST(DoorHost, StrictFailsAModuleThatKeepsABlockOrAFile) {
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "lenient");
    std::vector<std::string> args{"--home", Fixture("pingpong"), FAKE_LEAKY_PATH};
    if (strict) args.insert(args.begin(), "--strict");
    PtyRun run(args);
    EXPECT_EQ(run.WaitExit(), strict ? 1 : 0);
    EXPECT_THAT(run.Stderr(), HasSubstr("kept 1 block(s), 100 bytes"));
    EXPECT_THAT(run.Stderr(), HasSubstr("left BACKDROP.ANS open"));
  }
}

TEST(DoorHost, ModuleRunAsAProgramPrintsTheBanner) {
  const std::string cmd = std::string(KLAVO_MODULE_PATH) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  const int status = pclose(p);
  EXPECT_THAT(std::string(buf, n), HasSubstr("ProBoard SDK 2.10"));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace

namespace {

// The sample home a sysop starts with: the backdrop fills the rows above the animation and
// every animation file plays at row 24 without disturbing it.
TEST(DoorOnTerminal, SampleHomePlaysBelowTheBackdrop) {
  PtyRun run({"--strict", "--home", SAMPLES_HOME, KLAVO_MODULE_PATH, "24", "5", "BACKDROP.ANS"});
  ASSERT_TRUE(run.PumpUntil([&] { return !FramesAt(run, 23).empty(); })) << run.Stderr();
  run.PumpUntil([] { return false; }, 500);
  const auto screen = run.Screen();
  if (getenv("SHOW_SCREEN"))
    for (const auto& row : screen) fprintf(stderr, "|%s\n", row.c_str());
  EXPECT_THAT(screen[0], testing::StartsWith("╔═"));
  EXPECT_THAT(screen[22], testing::StartsWith("╚═"));
  EXPECT_THAT(screen[3], HasSubstr("██"));
  EXPECT_EQ(screen[24], "");
  run.Send("x");
  ExpectCleanEnd(run);
}

}  // namespace

namespace {

using doortest::Slurp;

// The terminal's modes, its own colours and the cursor are back however the host ends. A second signal
// (SIGINT right after SIGTERM) ends it at once, without the end steps, as a crash does.
TEST(DoorHost, TerminalRestoredOnEveryWayOut) {
  struct Case {
    const char* name;
    int signal;  // 0: a key ends the door
    int second;  // sent right after the first
    bool clean;  // ends through the door's own end steps
    const char* last;  // the log's last line says
  } cases[] = {{"key", 0, 0, true, "the door ended after a key"},
               {"SIGTERM", SIGTERM, 0, true, "the door ended: SIGTERM"},
               {"SIGINT", SIGINT, 0, true, "the door ended: SIGINT"},
               {"second signal", SIGTERM, SIGINT, false,
                "the host ended at once, without the door's end steps, on a second signal: SIGINT after SIGTERM"},
               {"SIGSEGV", SIGSEGV, 0, false, "the host crashed: SIGSEGV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char pattern[] = "/tmp/doorhost-tty-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string script = "stty -g > " + dir + "/before; TZ=XST-5:30 '" + std::string(DOORHOST_PATH) + "' --strict --log " + dir + "/log --home '" +
                               Fixture("static") + "' '" + KLAVO_MODULE_PATH + "' 24 1 BACKDROP.ANS 2>/dev/null; echo $? > " +
                               dir + "/rc; stty -g > " + dir + "/after; printf X";
    PtyRun run(PtyRun::Command{{"/bin/sh", "-c", script}});
    ASSERT_TRUE(run.PumpUntil([&] { return run.Row(23).find("STILL") != std::string::npos; }));
    if (c.signal == 0) {
      run.Send("k");
    } else {
      const std::string children = Slurp("/proc/" + std::to_string(run.pid()) + "/task/" + std::to_string(run.pid()) + "/children");
      const pid_t host = static_cast<pid_t>(std::atoi(children.c_str()));
      ASSERT_GT(host, 0);
      kill(host, c.signal);
      if (c.second) kill(host, c.second);
    }
    EXPECT_EQ(run.WaitExit(), 0);
    const std::string before = Slurp(dir + "/before"), after = Slurp(dir + "/after");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    const int rc = std::atoi(Slurp(dir + "/rc").c_str());
    if (c.clean) {
      EXPECT_EQ(rc, 0);
      // Only what the shell printed after the host: on a cleared screen.
      const auto screen = run.Screen();
      EXPECT_EQ(screen[0], "X");
      for (size_t row = 1; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row;
    } else if (!c.second) {
      EXPECT_NE(rc, 0);
    }
    // What the shell printed comes in the terminal's own colours, with the cursor shown (the frame hid it).
    const auto [row, column] = run.CursorPos();
    ASSERT_GT(column, 0);
    const auto look = run.Cell(row, column - 1);
    EXPECT_EQ(look.text, "X");
    EXPECT_EQ(look.fg, -1);
    EXPECT_EQ(look.bg, -1);
    EXPECT_FALSE(look.bold);
    EXPECT_TRUE(run.CursorVisible());
    const std::string log = Slurp(dir + "/log");
    const size_t last = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    EXPECT_THAT(log.substr(last == std::string::npos ? 0 : last + 1), testing::HasSubstr(c.last)) << log;
    // dated as the log's first line was, to the second or so, in a zone away from UTC (a crash's line
    // formats its local time itself)
    const auto when = [](const std::string& line) {
      std::tm t{};
      std::istringstream(line) >> std::get_time(&t, "%Y-%m-%d %H:%M:%S");
      return static_cast<long>(timegm(&t));
    };
    EXPECT_LE(std::labs(when(log.substr(last + 1)) - when(log)), 5) << log;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
