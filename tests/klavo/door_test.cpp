// The door's runs against the recording host: exact call sequences of the full run and of each screen,
// the choices at the edges of the command line, and every block freed and the file closed on every path.
#include <gtest/gtest.h>

#include "klavo/door/door.h"
#include "sequence.h"

namespace {

const std::string Title = "VORTAXKLAVO v1.0 Coded by !QUiLLON!\n";
const std::string Bullet = "\xFE ";

class Door : public ::testing::Test {
 protected:
  HostContext host;
  void SetUp() override { FramePause = 20; }  // as the module is loaded
  void TearDown() override {
    EXPECT_TRUE(host.liveBlocks.empty()) << host.liveBlocks.size() << " blocks not freed";
    EXPECT_TRUE(host.openFiles.empty()) << "file left open";
    EXPECT_TRUE(host.faults.empty()) << (host.faults.empty() ? "" : host.faults.front());
  }
  int Run(const std::vector<std::string>& words) {
    InstallRecordingHost(host);
    return RunModule(words);
  }
  std::vector<std::string> Calls() { return CallStrings(host, true); }
};

Seq Backdrop(const std::string& name) {
  return Seq() << "HostBeginShow()" << "HostMenuFunction(20, OFF /Q)" << "HostMenuFunction(39, " + name + ")"
               << "HostMenuFunction(20, ON /Q)" << "HostEndShow()";
}
Seq Titles() {
  return Seq() << Clear() << Fg(11) << Print(Bullet) << Fg(15) << Print(Title) << Fg(3) << Print(Bullet) << Fg(7);
}
// From the first HostParseInt up to the row cleared, for a draw that takes `seconds` numbers.
Seq Choice(const std::string& y, const std::string& max, int seconds, const std::string& file, int row) {
  Seq s;
  s << "HostParseInt(" + y + ")" << "HostParseInt(" + max + ")" << "HostTime(null)" << "HostLocalTime(1000000)"
    << BgBlack();
  s.Times("HostRandom()", seconds);
  s << Format("ENTER%d.ANS", file);
  if (row <= 24) s.Cursor(1, row);
  return s << "HostClearToEol()";
}

TEST_F(Door, FullRun) {
  host.seconds = 3;
  host.randoms = {10, 11, 12};  // 12 % 5 = 2: ENTER3.ANS
  host.files["C:\\PB\\ENTERS\\ENTER3.ANS"] = "2 N 1 5\nAB\nCD\n";
  host.keyAfterPolls = 3;
  EXPECT_EQ(Run({"24", "5", "BACKDROP.ANS"}), 0);

  Seq frames;
  for (const char* f : {"AB", "CD", "AB"}) {
    frames.Cursor(5, 24);
    frames << PrintS(f) << BgBlack() << "HostClearToEol()" << "HostDelay(80)" << "HostPollKey()";
  }
  Seq expected;
  expected << Allocs() << Clear() << Backdrop("BACKDROP.ANS") << BgBlack() << Fg(8)
           << Choice("24", "5", 3, "ENTER3.ANS", 24)
           << Format("%sENTERS\\%s", "C:\\PB\\ENTERS\\ENTER3.ANS")
           << "HostOpenFile(C:\\PB\\ENTERS\\ENTER3.ANS, r)" << "HostCloseFile(C:\\PB\\ENTERS\\ENTER3.ANS)"
           << "HostParseInt(2 N 1 5)" << "HostStringLength(CD)" << "HostToUpper(N)" << "HostParseInt(1 5)"
           << "HostAppendString( 1234)" << "HostParseInt(5 123)" << frames << EndSteps();
  EXPECT_EQ(Calls(), expected.v);
}

TEST_F(Door, ReadsUntilTheEndAlternatingWithTheEndTest) {
  host.files["C:\\PB\\ENTERS\\ENTER1.ANS"] = "1\nA\n";
  Run({"24", "1", "B"});
  std::vector<std::string> reading;
  bool inFile = false;
  for (const LoggedCall& c : host.calls) {
    if (c.name == "HostOpenFile") inFile = true;
    if (c.name == "HostCloseFile") break;
    if (inFile && (c.name == "HostEndOfFile" || c.name == "HostCopyString")) reading.push_back(c.name);
  }
  // Three lines: "1", "A" and the one the read that meets the end gives.
  const std::vector<std::string> expected = {"HostEndOfFile", "HostCopyString", "HostEndOfFile", "HostEndOfFile",
                                             "HostCopyString", "HostEndOfFile", "HostEndOfFile", "HostCopyString",
                                             "HostEndOfFile", "HostEndOfFile"};
  EXPECT_EQ(reading, expected);
}

TEST_F(Door, UsageScreen) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Calls(), (Seq() << Allocs() << Titles() << Print("USAGE : KLAVO <YPos> <MaxRandom> <ANSIFILE>")
                            << Print("\t") << EndSteps())
                         .v);
}

TEST_F(Door, LoadFailureScreen) {
  EXPECT_EQ(Run({"24", "1", "B.ANS"}), 0);
  const std::string path = "C:\\PB\\ENTERS\\ENTER1.ANS";
  EXPECT_EQ(Calls(), (Seq() << Allocs() << Clear() << Backdrop("B.ANS") << BgBlack() << Fg(8)
                            << Choice("24", "1", 1, "ENTER1.ANS", 24) << Format("%sENTERS\\%s", path)
                            << "HostOpenFile(" + path + ", r)" << Titles()
                            << "HostPrint(Unable to load \n  %s\n\t) = Unable to load \n  " + path + "\n\t"
                            << EndSteps())
                         .v);
}

TEST_F(Door, HomeDirectoryTooLongForThePathIsALoadFailure) {
  // 255 bytes of path: home + "ENTERS\" + "ENTER1.ANS" + terminator.
  struct Case {
    std::size_t homeLength;
    bool opened;
  } cases[] = {{237, true}, {238, false}, {2000, false}};
  for (const Case& c : cases) {
    HostContext h;
    h.homeDir = std::string(c.homeLength - 1, 'H') + "\\";
    InstallRecordingHost(h);
    RunModule({"24", "1", "B"});
    const std::string path = h.homeDir + "ENTERS\\ENTER1.ANS";
    bool opened = false;
    for (const LoggedCall& call : h.calls) opened |= call.name == "HostOpenFile";
    EXPECT_EQ(opened, c.opened) << c.homeLength;
    EXPECT_NE(Output(h).find("Unable to load \n  " + path + "\n\t"), std::string::npos) << c.homeLength;
    EXPECT_TRUE(h.liveBlocks.empty());
  }
}

TEST_F(Door, CommandLineEdges) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    Seq afterAllocs;
  };
  const std::string enter1 = "C:\\PB\\ENTERS\\ENTER1.ANS";
  const Seq open1 = Seq() << Format("%sENTERS\\%s", enter1) << "HostOpenFile(" + enter1 + ", r)";
  const Case cases[] = {
      {"one argument: no backdrop, MaxRandom 0",
       {"24"},
       Seq() << BgBlack() << Fg(8) << "HostParseInt(24)"},
      {"two arguments: no clearing, no backdrop",
       {"24", "1"},
       Seq() << BgBlack() << Fg(8) << Choice("24", "1", 1, "ENTER1.ANS", 24) << open1},
      {"MaxRandom 0 ends after the backdrop",
       {"24", "0", "B"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << "HostParseInt(24)" << "HostParseInt(0)"},
      {"MaxRandom not a number",
       {"24", "x", "B"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << "HostParseInt(24)" << "HostParseInt(x)"},
      {"negative MaxRandom ends quietly",
       {"24", "-3", "B"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << "HostParseInt(24)" << "HostParseInt(-3)"},
      {"YPos 0 is row 24",
       {"0", "1", "B"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << Choice("0", "1", 1, "ENTER1.ANS", 24) << open1},
      {"YPos not a number is row 24",
       {"x", "1", "B"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << Choice("x", "1", 1, "ENTER1.ANS", 24) << open1},
      {"YPos 25: the cursor stays where it is",
       {"25", "1", "B"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << Choice("25", "1", 1, "ENTER1.ANS", 25) << open1},
      {"a fourth argument changes nothing",
       {"7", "1", "B", "EXTRA"},
       Seq() << Clear() << Backdrop("B") << BgBlack() << Fg(8) << Choice("7", "1", 1, "ENTER1.ANS", 7) << open1},
  };
  for (const Case& c : cases) {
    HostContext h;
    InstallRecordingHost(h);
    EXPECT_EQ(RunModule(c.words), 0) << c.what;
    std::vector<std::string> calls = CallStrings(h, true);
    std::vector<std::string> expected = (Seq() << Allocs() << c.afterAllocs).v;
    // Up to the end steps (or the failure screen that precedes them).
    ASSERT_GE(calls.size(), expected.size()) << c.what;
    calls.resize(expected.size());
    EXPECT_EQ(calls, expected) << c.what;
    EXPECT_TRUE(h.liveBlocks.empty()) << c.what;
  }
}

TEST_F(Door, MaxRandomOneAlwaysPicksTheFirstFile) {
  for (int16_t r : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{32767}}) {
    HostContext h;
    h.randoms = {r};
    InstallRecordingHost(h);
    RunModule({"24", "1", "B"});
    EXPECT_EQ(std::string(FileName), "ENTER1.ANS");
  }
}

TEST_F(Door, AllocationFailureFreesWhatWasTakenAndEnds) {
  for (int failAt : {1, 2, 100, 200}) {
    HostContext h;
    h.failAllocAt = failAt;
    InstallRecordingHost(h);
    EXPECT_EQ(RunModule({"24", "1", "B"}), 0);
    EXPECT_EQ(CallStrings(h, true), (Seq().Times("HostAlloc(255)", failAt) << EndSteps(failAt - 1)).v) << failAt;
    EXPECT_TRUE(h.liveBlocks.empty()) << failAt;
  }
}

TEST_F(Door, ASecondRunStartsClean) {
  host.files["C:\\PB\\ENTERS\\ENTER1.ANS"] = "2 Y 1 3\nAB\nCD\n";
  Run({"24", "1", "B"});
  EXPECT_EQ(PingPong, 1);
  HostContext second;
  second.failAllocAt = 5;  // a stale pointer from the first run would be freed here
  InstallRecordingHost(second);
  RunModule({"24", "1", "B"});
  EXPECT_TRUE(second.faults.empty());
  EXPECT_TRUE(second.liveBlocks.empty());
  InstallRecordingHost(host);
}

}  // namespace
