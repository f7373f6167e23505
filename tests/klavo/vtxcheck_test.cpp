// vtxcheck's command words against the recording host (what each prints, bad words, the unit's start and the
// module's end), and vtxcheck loaded by the real doorhost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequence.h"
#include "users_base.h"

namespace {

// A host with the caller's attribute bit 1 set, the users directory given, and the keys answered in order.
struct CheckHost : HostContext {
  CheckHost() {
    SetUsersDir(*this, UsersDir);
    currentUser[kUserAttributesOffset] = 0x02;
  }
};

// Runs vtxcheck with words; what it printed. Every block given back and every file closed, on every path.
std::string RunCheck(HostContext& h, const std::vector<std::string>& words) {
  InstallRecordingHost(h);
  EXPECT_EQ(RunModule(words), 0);
  EXPECT_TRUE(h.liveBlocks.empty()) << "block not freed";
  EXPECT_TRUE(h.openFiles.empty()) << "file left open";
  EXPECT_TRUE(h.faults.empty());
  return Output(h);
}

bool Called(const HostContext& h, const std::string& name) {
  for (const LoggedCall& c : h.calls)
    if (c.name == name) return true;
  return false;
}

TEST(VtxCheck, EachCommandPrintsItsResult) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {"by name and by alias", {"finduser", "bob", "finduser", "Builder"}, "finduser bob: 1\nfinduser Builder: 1\n"},
      {"nobody", {"finduser", "Carol"}, "finduser Carol: -1\n"},
      {"a word is never a format", {"finduser", "%s%n%d"}, "finduser %s%n%d: -1\n"},
      {"flags held", {"lacks", "10"}, "lacks 10: 0\n"},
      {"flags not held", {"lacks", "FFFFFFef"}, "lacks FFFFFFef: 1\n"},
      {"a line there", {"findline", "second", "NEWS.TXT"}, "findline second NEWS.TXT: 0\n"},
      {"no such file", {"findline", "second", "GONE.TXT"}, "findline second GONE.TXT: 1\n"},
      {"keys decoded, empty reads waited out", {"readkeys", "3"}, "readkeys 3: 4800 FFE1 0071\n"},
      {"stuffed", {"stuff", "ab"}, "stuff ab: done\n"},
      {"a show prints nothing of its own", {"show", "X.ANS"}, ""},
  };
  for (const Case& c : cases) {
    CheckHost h;
    h.currentUser[kUserFlagsOffset] = 0x10;
    PutUsersBase(h, {{"Alice", "Wonder"}, {"Bob", "Builder"}});
    h.files["C:\\PB\\NEWS.TXT"] = "first\nsecond\n";
    h.pollAnswers = {27, '[', 'A', 0, 0, 0xE1, 'q'};
    EXPECT_EQ(RunCheck(h, c.words), c.output) << c.what;
  }
  CheckHost h;
  RunCheck(h, {"stuff", "ab", "show", "X.ANS"});
  EXPECT_EQ(h.keyboardBuffer, (std::vector<uint16_t>{'a', 'b', '\r'}));
  EXPECT_TRUE(Called(h, "HostShowFile"));
}

TEST(VtxCheck, BadWordsShowTheUsageAndRunNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string problem;  // empty: the plain usage screen
  } cases[] = {
      {{}, ""},
      {{"bogus"}, "unknown command: bogus"},
      {{"FINDUSER", "bob"}, "unknown command: FINDUSER"},
      {{"finduser", "bob", "bogus"}, "unknown command: bogus"},
      {{"finduser"}, "wrong or missing words after: finduser"},
      {{"findline", "x"}, "wrong or missing words after: findline"},
      {{"lacks", "xyz"}, "wrong or missing words after: lacks"},
      {{"lacks", "123456789"}, "wrong or missing words after: lacks"},
      {{"readkeys", "0"}, "wrong or missing words after: readkeys"},
      {{"readkeys", "-2"}, "wrong or missing words after: readkeys"},
      {{"wipe", "3"}, "unknown command: 3"},
  };
  for (const Case& c : cases) {
    CheckHost h;
    const std::string out = RunCheck(h, c.words);
    EXPECT_NE(out.find("USAGE : VTXCHECK <command>"), std::string::npos) << out;
    EXPECT_EQ(out.find("finduser bob:"), std::string::npos) << out;
    if (!c.problem.empty()) {
      EXPECT_NE(out.find("\xFE " + c.problem + "\n"), std::string::npos) << out;
    }
    EXPECT_FALSE(Called(h, "HostOpenFile"));
    EXPECT_FALSE(Called(h, "HostClearToEol"));
  }
}

TEST(VtxCheck, StartEndsTheRunForACallerWithoutTheAttribute) {
  CheckHost h;
  h.currentUser[kUserAttributesOffset] = 0x01;
  EXPECT_EQ(RunCheck(h, {"start", "finduser", "x"}), "");
  EXPECT_TRUE(Called(h, "HostInstallHook"));
  EXPECT_FALSE(Called(h, "HostOpenFile"));
  CheckHost without;
  without.currentUser[kUserAttributesOffset] = 0x01;
  EXPECT_EQ(RunCheck(without, {"finduser", "x"}), "finduser x: -1\n");  // without start the attribute is not looked at
}

TEST(VtxCheck, AfterStartTheHostsHookKeysReachReadKeys) {
  CheckHost h;
  h.hookKeysAtPoll = {{1, 0x3B00}, {3, 0x3C00}};  // F1 taken, F2 left to the host
  h.pollAnswers = {0, 0, 0, 'q'};
  EXPECT_EQ(RunCheck(h, {"start", "readkeys", "2"}), "start: done\nreadkeys 2: 3B00 0071\n");
}

TEST(VtxCheck, NoRecordBlockEndsTheModuleQuietly) {
  CheckHost h;
  h.failAllocItems = true;
  PutUsersBase(h, {{"Alice", "Wonder"}});
  EXPECT_EQ(RunCheck(h, {"finduser", "alice", "lacks", "1"}), "");
  EXPECT_FALSE(Called(h, "HostOpenFile"));
}

TEST(VtxCheck, WipeWithAnEffectOrWithout) {
  CheckHost h;
  EXPECT_EQ(RunCheck(h, {"wipe", "2", "finduser", "x"}),
            "\x1b[40m\x1b[24;1H" + std::string(24, '\n') + "finduser x: -1\n");
  EXPECT_FALSE(Called(h, "HostRandom"));
  CheckHost zero;
  zero.seconds = 0;
  RunCheck(zero, {"wipe", "finduser", "x"});
  EXPECT_EQ(CallStrings(zero)[0], "HostTime(null)");
  EXPECT_EQ(Output(zero).rfind("\x1b[40m\x1b[1;1H", 0), 0u);  // second 0: top down
}

// ---- In the real doorhost ---------------------------------------------------------------------------------

struct HostRun {
  int status = -1;
  std::string out, err;
};

HostRun RunDoorhost(const std::vector<std::string>& args) {
  std::string dir = (std::filesystem::temp_directory_path() / "vtxcheck-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return {};
  const std::string errFile = dir + "/stderr";
  // the host's log of the run goes to a file, so that standard error holds only what went wrong
  std::string command = std::string("'") + DOORHOST_PATH + "' --strict --log '" + dir + "/log' --home '" + dir +
                        "' '" + VTXCHECK_MODULE_PATH + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " </dev/null 2>'" + errFile + "'";
  HostRun run;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
    run.status = pclose(p);
  }
  std::ifstream err(errFile);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return run;
}

TEST(VtxCheckInDoorhost, LoadsAndFindsNoUserWithoutAUsersBase) {
  const HostRun run = RunDoorhost({"finduser", "Nobody", "lacks", "0"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;  // --strict: nothing kept, nothing misused
  EXPECT_EQ(run.out, "finduser Nobody: -1\r\nlacks 0: 1\r\n");
  EXPECT_EQ(run.err, "");
}

TEST(VtxCheckInDoorhost, UsageScreenWithoutWords) {
  const HostRun run = RunDoorhost({});
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
  EXPECT_NE(run.out.find("USAGE : VTXCHECK <command>"), std::string::npos) << run.out;
}

}  // namespace
