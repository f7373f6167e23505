// The animation file's header and the three plays, driven through whole door runs.
#include <gtest/gtest.h>

#include "klavo/door/door.h"
#include "sequence.h"

namespace {

const std::string Enter1 = "C:\\PB\\ENTERS\\ENTER1.ANS";

class Animation : public ::testing::Test {
 protected:
  HostContext host;
  void SetUp() override { FramePause = 20; }
  void TearDown() override {
    EXPECT_TRUE(host.liveBlocks.empty());
    EXPECT_TRUE(host.openFiles.empty());
    EXPECT_TRUE(host.faults.empty());
  }
  // Plays `file` as ENTER1.ANS at row 24 until the n-th poll.
  void Play(const std::string& file, int keyAfterPolls) {
    host.files[Enter1] = file;
    host.keyAfterPolls = keyAfterPolls;
    host.logReads = false;
    InstallRecordingHost(host);
    EXPECT_EQ(RunModule({"24", "1", "B"}), 0);
  }
  // The texts printed through "%s" after the file was closed, cursor texts left out.
  std::vector<std::string> Frames() const {
    std::vector<std::string> frames;
    bool closed = false;
    for (const LoggedCall& c : host.calls) {
      if (c.name == "HostCloseFile") closed = true;
      if (!closed || c.name != "HostPrint" || c.args != "%s") continue;
      if (c.text.rfind("\x1b[", 0) == 0 && c.text.back() == 'H') continue;
      frames.push_back(c.text);
    }
    return frames;
  }
  std::vector<std::string> After(const std::string& name) const {
    std::vector<std::string> out;
    bool seen = false;
    for (const LoggedCall& c : host.calls) {
      if (seen) out.push_back(c.ToString());
      if (c.name == name) seen = true;
    }
    return out;
  }
};

std::string Numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "F" + std::to_string(i) + "\n";
  return s;
}
std::vector<std::string> Order(std::initializer_list<int> lines) {
  std::vector<std::string> out;
  for (int i : lines) out.push_back("F" + std::to_string(i));
  return out;
}

struct HeaderCase {
  const char* header;
  std::string frames;  // the file after line 1
  int16_t lastFrame;
  uint8_t pingPong;
  int16_t pause;
  int16_t column;
};

TEST_F(Animation, Header) {
  const std::string six = Numbered(2, 7);
  const std::string three = Numbered(2, 4);
  const HeaderCase cases[] = {
      {"6 Y 2 10", six, 7, 1, 16, 10},
      {"3 N 9 1", three, 4, 0, 30, 1},
      {"3 y 1", three, 4, 1, 8, 0},        // no third space: column stays 0
      {"3 Y 1 ", three, 4, 1, 8, 123},     // third space ends the line
      {"3 Y 1  ", three, 4, 1, 8, 123},    // blank fourth field
      {"3 Y 1 20 junk", three, 4, 1, 8, 20},
      {"4", Numbered(2, 5), 5, 0, 20, 0},  // only the count
      {"3  2 7", three, 4, 0, 16, 7},      // empty mode field
      {"3 Y  10", three, 4, 1, 30, 10},    // empty pause field takes the column's number
      {"3 Yes 0 1", three, 4, 1, 0, 1},
      {"3 X 3 1", three, 4, 0, 24, 1},
      {"3 N 4095 1", three, 4, 0, 30, 1},
      {"3 N -3 1", three, 4, 0, 0, 1},     // negative pause clamped to 0
      {"3 N 5000 1", three, 4, 0, 30, 1},
      {"3 N 40000 1", three, 4, 0, 0, 1},  // wraps negative in 16 bits: 0
      {"5 N 1 2", Numbered(2, 5) + "x\n", 5, 0, 8, 2},  // line 6 single character: not played
      {"5 N 1 2", Numbered(2, 5), 5, 0, 8, 2},          // counts one frame more than the file holds
      {"0", three, 0, 0, 20, 0},
      {"1", three, 2, 0, 20, 0},
      {"x", three, 0, 0, 20, 0},
      {"-1", three, -1, 0, 20, 0},
      {"-5", three, -1, 0, 20, 0},         // clamped to the table
      {"500", three, 198, 0, 20, 0},       // clamped: line 199 is empty, so 198
      {"", three, 0, 0, 20, 0},
  };
  for (const HeaderCase& c : cases) {
    HostContext h;
    h.files[Enter1] = std::string(c.header) + "\n" + c.frames;
    h.logReads = false;
    InstallRecordingHost(h);
    FramePause = 20;
    RunModule({"24", "1", "B"});
    EXPECT_EQ(LastFrame, c.lastFrame) << '"' << c.header << '"';
    EXPECT_EQ(PingPong, c.pingPong) << '"' << c.header << '"';
    EXPECT_EQ(FramePause, c.pause) << '"' << c.header << '"';
    EXPECT_EQ(XPos, c.column) << '"' << c.header << '"';
    EXPECT_TRUE(h.liveBlocks.empty() && h.openFiles.empty() && h.faults.empty()) << c.header;
  }
}

TEST_F(Animation, LongHeaderLineKeepsItsBuffer) {
  // Headers near the 254-character limit: " 1234" always fits, the fields in front still count.
  struct Case {
    std::string header;
    int16_t column;
  } cases[] = {
      {"3 N 1 7" + std::string(247, ' '), 7},
      {"3 N 1 " + std::string(248, ' '), 123},
      {"3 N 1" + std::string(244, 'x') + " 9", 123},  // fourth field starts past the room for " 1234"
      {"3 N 1 " + std::string(242, 'x') + " 9", 0},
  };
  for (const Case& c : cases) {
    HostContext h;
    h.files[Enter1] = c.header + "\n" + Numbered(2, 4);
    h.logReads = false;
    InstallRecordingHost(h);
    RunModule({"24", "1", "B"});
    EXPECT_EQ(XPos, c.column) << c.header.size();
    EXPECT_EQ(FramePause, 8);
    EXPECT_EQ(LastFrame, 4);
  }
}

TEST_F(Animation, CyclicPlay) {
  Play("3\n" + Numbered(2, 4), 7);
  EXPECT_EQ(Frames(), Order({2, 3, 4, 2, 3, 4, 2}));
}

TEST_F(Animation, PingPongOverFour) {
  Play("4 Y\n" + Numbered(2, 5), 13);
  EXPECT_EQ(Frames(), Order({2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3, 2}));
}

TEST_F(Animation, PingPongOverSix) {
  Play("6 Y 2 10\n" + Numbered(2, 7), 12);
  EXPECT_EQ(Frames(), Order({2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 3}));
  for (const LoggedCall& c : host.calls)
    if (c.name == "HostDelay") {
      ASSERT_EQ(c.args, "160");
    }
}

TEST_F(Animation, PingPongOverTwo) {
  Play("2 Y\n" + Numbered(2, 3), 4);
  EXPECT_EQ(Frames(), Order({2, 3, 2, 3}));
}

TEST_F(Animation, FrameStepsInOrder) {
  Play("2 N 3 12\n\x1b[31mA\nBB\n", 2);
  Seq expected;
  expected << "HostParseInt(12 123)";
  for (const char* f : {"\x1b[31mA", "BB"}) {
    expected.Cursor(12, 24);
    expected << PrintS(f) << BgBlack() << "HostClearToEol()" << "HostDelay(240)" << "HostPollKey()";
  }
  expected << EndSteps();
  EXPECT_EQ(After("HostAppendString"), expected.v);
}

TEST_F(Animation, StaticDisplayPollsWithoutPause) {
  Play("1 N 3 4\nONLY\n", 5);
  Seq expected;
  expected << "HostParseInt(1 N 3 4)" << "HostStringLength(ONLY)" << "HostToUpper(N)" << "HostParseInt(3 4)"
           << "HostAppendString( 1234)" << "HostParseInt(4 123)";
  expected.Cursor(4, 24) << PrintS("ONLY") << "HostClearToEol()";
  expected.Times("HostPollKey()", 5) << EndSteps();
  EXPECT_EQ(After("HostCloseFile"), expected.v);
}

TEST_F(Animation, StaticDisplayOfAFileWithoutLineTwo) {
  Play("7", 1);
  EXPECT_EQ(Frames(), std::vector<std::string>{""});
}

TEST_F(Animation, ColumnOutsideTheScreenPrintsWhereTheCursorIs) {
  Play("3 Y 1 \n" + Numbered(2, 4), 2);
  EXPECT_EQ(Frames(), Order({2, 3}));
  int cursorMoves = 0;
  for (const std::string& c : After("HostCloseFile")) cursorMoves += c.rfind("HostFormat", 0) == 0;
  EXPECT_EQ(cursorMoves, 0);
}

TEST_F(Animation, FramesArePrintedAsTheyStand) {
  Play("2\n%s%d\n%n%%\n", 2);
  EXPECT_EQ(Frames(), (std::vector<std::string>{"%s%d", "%n%%"}));
}

TEST_F(Animation, MissingFrameLinesShowAsEmptyRows) {
  // Counts five frames, the file holds two; line 6 is empty and so drops out. Line 4 holds the 0xFF of the read
  // that met the end, line 5 was never read and is an empty row.
  Play("5\nF2\nF3\n", 4);
  EXPECT_EQ(Frames(), (std::vector<std::string>{"F2", "F3", "\xFF", ""}));
}

TEST_F(Animation, LongLineFillsOneBufferAndTheRestIsTheNextLine) {
  Play("2\n" + std::string(254, 'a') + "b" + std::string(45, 'c') + "\n", 2);
  EXPECT_EQ(Frames(), (std::vector<std::string>{std::string(254, 'a'), std::string(45, 'c')}));
}

TEST_F(Animation, LinesPastTheTableAreNotRead) {
  std::string file = "198\n";
  for (int i = 2; i <= 250; ++i) file += "L" + std::to_string(i) + "\n";
  Play(file, 200);
  const std::vector<std::string> frames = Frames();
  ASSERT_EQ(frames.size(), 200u);
  EXPECT_EQ(frames[0], "L2");
  EXPECT_EQ(frames[197], "L199");
  EXPECT_EQ(frames[198], "L2");
}

TEST_F(Animation, PauseComesFromLoadNotFromTheRun) {
  // The pause is never reset between runs of one loaded module: a header without a pause field keeps the last.
  Play("3 N 2\n" + Numbered(2, 4), 1);
  HostContext second;
  second.files[Enter1] = "3\n" + Numbered(2, 4);
  second.logReads = false;
  InstallRecordingHost(second);
  RunModule({"24", "1", "B"});
  bool delayed = false;
  for (const LoggedCall& c : second.calls) {
    if (c.name == "HostDelay") {
      EXPECT_EQ(c.args, "160");
      delayed = true;
    }
  }
  EXPECT_TRUE(delayed);
  EXPECT_TRUE(second.liveBlocks.empty() && second.openFiles.empty());
}

TEST_F(Animation, OnlyTheLowByteOfAKeyCounts) {
  host.keyCode = 0x4800;  // a scan code alone is no character
  host.pollLimit = 50;
  Play("1\nX\n", 3);
  EXPECT_EQ(host.polls, 50);
}

}  // namespace
