// "doorhost check" run as the sysop runs it, on real homes: one that is all well, the headers the door reads,
// a home missing each part, and a hostile one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// doorhost check OPTIONS... MODULE WORDS...
ProcessRun Check(std::vector<std::string> args) {
  args.insert(args.begin(), {DOORHOST_PATH, "check"});
  return RunProcess(args);
}

ProcessRun CheckKlavo(const fs::path& home, const std::vector<std::string>& words) {
  std::vector<std::string> args{"--home", home.string(), KLAVO_MODULE_PATH};
  args.insert(args.end(), words.begin(), words.end());
  return Check(args);
}

std::string Frames(int n) {
  std::string lines;
  for (int i = 1; i <= n; ++i) lines += "FRAME " + std::to_string(i) + "\r\n";
  return lines;
}

// The sample home with a users base, checked with the service's own command line after "check": every
// finding is fine, and says what a caller meets.
TEST(HomeCheck, AGoodHomeIsAllWell) {
  TempDir dir;
  fs::copy(fs::path(SAMPLES_HOME), dir.path(), fs::copy_options::recursive);
  ASSERT_EQ(RunProcess({DOORHOST_PATH, "users", "add", "John Smith", "--users", dir.path().string()}).code, 0);
  const ProcessRun run = Check({"--telnet", "2323", "--home", dir.path().string(), KLAVO_MODULE_PATH, "24", "5",
                                "BACKDROP.ANS"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  for (const char* line : {
           "ok       the animation on row 24",
           "ok       the backdrop BACKDROP.ANS: C:\\PB\\BACKDROP.ANS, 3440 bytes",
           "ok       C:\\PB\\ENTERS\\ENTER1.ANS: 13 frames, ping-pong, 80 ms pauses, at column 20",
           "ok       C:\\PB\\ENTERS\\ENTER2.ANS: 38 frames, cyclic, 80 ms pauses, at column 15",
           "ok       C:\\PB\\ENTERS\\ENTER3.ANS: a still frame, at column 29",
           "ok       C:\\PB\\ENTERS\\ENTER4.ANS: 7 frames, ping-pong, 160 ms pauses, at column 28",
           "ok       C:\\PB\\ENTERS\\ENTER5.ANS: 12 frames, cyclic, 80 ms pauses, at column 30",
           ": 1 record(s); the index agrees with them",
           "doorhost check: a caller would meet no problem",
       }) {
    EXPECT_THAT(run.out, HasSubstr(line));
  }
  EXPECT_THAT(run.out, Not(HasSubstr("PROBLEM")));
}

// The first line of an animation file, as the door plays it: what is fine is said, what a caller would
// meet as a fault is a problem.
TEST(HomeCheck, EachHeaderAsTheDoorPlaysIt) {
  struct Case {
    std::string file;
    const char* finding;  // after "C:\PB\ENTERS\ENTER1.ANS: "
    bool problem;
  } cases[] = {
      {"6 Y 2 10\r\n" + Frames(6), "6 frames, ping-pong, 160 ms pauses, at column 10", false},
      {"3 N 9 1\r\n" + Frames(3), "3 frames, cyclic, 300 ms pauses, at column 1", false},
      {"3 y 1\r\n" + Frames(3), "3 frames, ping-pong, 80 ms pauses, at column 0", false},
      {"4\r\n" + Frames(4), "4 frames, cyclic, 200 ms pauses, at column 0", false},
      {"3  2 5\r\n" + Frames(3), "3 frames, cyclic, 160 ms pauses, at column 5", false},  // no mode: cyclic
      {"5 N 1 1\r\n" + Frames(4) + "x\r\n", "4 frames, cyclic, 80 ms pauses", false},  // a last line of 1 is not played
      {"4 N 1 1\r\n" + Frames(3), "3 frames, cyclic", false},  // one frame more than there are: those there
      {"1 N 0 7\r\nSTILL\r\n", "a still frame, at column 7", false},
      {"3 Y 1 \r\n" + Frames(3), "its column 123 is off the screen", true},  // an empty fourth field
      {"3 N 1 80\r\n" + Frames(3), "its column 80 is off the screen", true},
      {"3 N 1 -2\r\n" + Frames(3), "its column -2 is off the screen", true},
      {"3 X 1 1\r\n" + Frames(3), "its mode 'X' is neither Y nor N", true},
      {"3 N 5000 1\r\n" + Frames(3), "its pause 5000 is outside 0 to 4095", true},
      {"3 N -1 1\r\n" + Frames(3), "its pause -1 is outside 0 to 4095", true},
      {"9 N 1 1\r\n" + Frames(3), "it has 3 frame line(s) for 8 frame(s)", true},
      {"0 N 1 1\r\n" + Frames(3), "its frame count is 0", true},
      {"WAVE N 1 1\r\n" + Frames(3), "its frame count is 0", true},
      {"250 N 1 1\r\n" + Frames(3), "its frame count 250 is more than the 198", true},
      {"", "its frame count is 0", true},
      {"3 N 1 1\r\n" + std::string(300, 'x') + "\r\n", "line 2 is longer than 254 characters", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, c.file.find('\r')));
    TempDir home;
    home.Write("BD.ANS", "BACKDROP\r\n");
    home.Write("ENTERS/ENTER1.ANS", c.file);
    const ProcessRun run = CheckKlavo(home.path(), {"24", "1", "BD.ANS"});
    EXPECT_EQ(run.code, c.problem ? 1 : 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr(std::string(c.problem ? "PROBLEM" : "ok     ") + "  C:\\PB\\ENTERS\\ENTER1.ANS: " +
                                   c.finding));
  }
}

// A home missing each part in turn: each is a problem, named, and the check fails.
TEST(HomeCheck, AHomeMissingEachPart) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* problem;
  } cases[] = {
      {"no backdrop", {"24", "3", "NONE.ANS"}, "PROBLEM  the backdrop NONE.ANS: not found"},
      {"an animation file", {"24", "3", "BD.ANS"}, "PROBLEM  C:\\PB\\ENTERS\\ENTER3.ANS: not found"},
      {"most animation files", {"24", "40", "BD.ANS"}, "PROBLEM  C:\\PB\\ENTERS\\ENTER3.ANS to ENTER40.ANS: not found"},
      {"no words", {}, "PROBLEM  the door has no words"},
      {"no backdrop named", {"24", "2"}, "PROBLEM  no backdrop is named"},
      {"no animation files", {"24", "0", "BD.ANS"}, "PROBLEM  the door's second word gives 0 animation files"},
      {"a row off the screen", {"25", "2", "BD.ANS"}, "PROBLEM  the row 25 is off the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    home.Write("BD.ANS", "BACKDROP\r\n");
    home.Write("ENTERS/ENTER1.ANS", "1 N 0 1\r\nSTILL\r\n");
    home.Write("ENTERS/ENTER2.ANS", "1 N 0 1\r\nSTILL\r\n");
    const ProcessRun run = CheckKlavo(home.path(), c.words);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.problem)) << run.out;
    EXPECT_THAT(run.out, HasSubstr("problem(s) a caller would meet"));
  }
  {
    SCOPED_TRACE("no home");
    TempDir dir;
    const ProcessRun run = CheckKlavo(dir.path() / "none", {"24", "1", "BD.ANS"});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.out, HasSubstr("PROBLEM  the home " + (dir.path() / "none").string() + " is not a directory"));
  }
  {
    SCOPED_TRACE("an index that disagrees with the records");
    TempDir home;
    ASSERT_EQ(RunProcess({DOORHOST_PATH, "users", "add", "John Smith", "--users", home.path().string()}).code, 0);
    home.Write("USERSIDX.BBS", "");
    const ProcessRun run = Check({"--home", home.path().string(), VTXCHECK_MODULE_PATH});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.out, HasSubstr("PROBLEM  the users base in " + home.path().string()));
  }
  {
    SCOPED_TRACE("no door module");
    TempDir home;
    const ProcessRun run = Check({"--home", home.path().string(), FAKE_NO_HEADER_PATH});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.out, HasSubstr("is not a door module: it has no ModuleHeader"));
  }
}

// A hostile home: links out of it, a FIFO, a directory and a huge (sparse) file where the door's files
// should be, a users base that leads out. Each is a problem; nothing is followed out, waited on or read
// whole.
TEST(HomeCheck, AHostileHomeIsRefusedPartByPart) {
  TempDir home, elsewhere;
  elsewhere.Write("FRAMES.ANS", "1 N 0 1\r\nSECRET\r\n");
  fs::create_directories(home.path() / "ENTERS");
  fs::create_symlink("/etc/passwd", home.path() / "BD.ANS");
  fs::create_symlink(elsewhere.path() / "FRAMES.ANS", home.path() / "ENTERS/ENTER1.ANS");
  ASSERT_EQ(mkfifo((home.path() / "ENTERS/ENTER2.ANS").c_str(), 0644), 0);
  fs::create_directory(home.path() / "ENTERS/ENTER3.ANS");
  home.Write("ENTERS/ENTER4.ANS", "");
  fs::resize_file(home.path() / "ENTERS/ENTER4.ANS", uintmax_t{16} << 30);
  fs::create_symlink(elsewhere.path() / "USERS.BBS", home.path() / "USERS.BBS");
  const ProcessRun run = CheckKlavo(home.path(), {"24", "4", "BD.ANS"});
  EXPECT_EQ(run.code, 1) << run.out;
  for (const char* problem : {
           "PROBLEM  the backdrop BD.ANS: leads outside the host's directories",
           "PROBLEM  C:\\PB\\ENTERS\\ENTER1.ANS: leads outside the host's directories",
           "PROBLEM  C:\\PB\\ENTERS\\ENTER2.ANS to ENTER3.ANS: not a plain file",  // the FIFO and the directory
           "PROBLEM  C:\\PB\\ENTERS\\ENTER4.ANS: 17179869184 bytes, far more than an animation the door plays",
           "USERS.BBS is a link that leads outside the user directory",
       }) {
    EXPECT_THAT(run.out, HasSubstr(problem));
  }
  EXPECT_THAT(run.out, Not(HasSubstr("SECRET")));
}

// A module whose words the check does not know: the module, the home and the users base alone.
TEST(HomeCheck, OtherModulesAndUsage) {
  TempDir home;
  const ProcessRun other = Check({"--home", home.path().string(), VTXCHECK_MODULE_PATH, "finduser", "X"});
  EXPECT_EQ(other.code, 0) << other.out;
  EXPECT_THAT(other.out, HasSubstr("are not a door's this check knows"));
  EXPECT_THAT(other.out, HasSubstr("no users base in"));
  const ProcessRun usage = Check({"--bogus"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_THAT(usage.err, HasSubstr("unknown option: --bogus"));
  EXPECT_EQ(Check({"-h"}).code, 0);
}

}  // namespace
