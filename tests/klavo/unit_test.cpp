// VTXUNiT's output routines and ReadLine, each against the recording host.
#include <gtest/gtest.h>

#include <cstring>

#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"
#include "sequence.h"

namespace {

class Unit : public ::testing::Test {
 protected:
  HostContext host;
  void SetUp() override { InstallRecordingHost(host); }
};

struct TextCase {
  const char* what;
  void (*call)();
  const char* text;  // nullptr: nothing printed
};

TEST_F(Unit, ColourCursorAndScreenTexts) {
  const TextCase cases[] = {
      {"fg 0", [] { SetForeground(0); }, "\x1b[0;30m"},
      {"fg 7", [] { SetForeground(7); }, "\x1b[0;37m"},
      {"fg 8", [] { SetForeground(8); }, "\x1b[1;30m"},
      {"fg 11", [] { SetForeground(11); }, "\x1b[1;36m"},
      {"fg 15", [] { SetForeground(15); }, "\x1b[1;37m"},
      {"fg 16", [] { SetForeground(16); }, nullptr},
      {"fg -1", [] { SetForeground(-1); }, nullptr},
      {"bg 0", [] { SetBackground(0); }, "\x1b[40m"},
      {"bg 4", [] { SetBackground(4); }, "\x1b[41m"},
      {"bg 6", [] { SetBackground(6); }, "\x1b[43m"},
      {"bg 7", [] { SetBackground(7); }, "\x1b[47m"},
      {"bg 8", [] { SetBackground(8); }, nullptr},
      {"bg -1", [] { SetBackground(-1); }, nullptr},
      {"clear", [] { ClearScreen(); }, "\x1b[40m\x1b[2J"},
      {"cursor 79,24", [] { CursorTo(79, 24); }, "\x1b[24;79H"},
      {"cursor 0,24", [] { CursorTo(0, 24); }, "\x1b[24;0H"},
      {"cursor -3,5", [] { CursorTo(-3, 5); }, "\x1b[5;-3H"},
      {"cursor 80,1", [] { CursorTo(80, 1); }, nullptr},
      {"cursor 1,25", [] { CursorTo(1, 25); }, nullptr},
  };
  for (const TextCase& c : cases) {
    host.calls.clear();
    c.call();
    EXPECT_EQ(Output(host), c.text == nullptr ? "" : c.text) << c.what;
    if (c.text == nullptr) {
      EXPECT_TRUE(host.calls.empty()) << c.what;
    }
  }
}

TEST_F(Unit, FixedTextsAreTheFormatAndTheCursorGoesThroughPercentS) {
  SetForeground(3);
  CursorTo(10, 2);
  EXPECT_EQ(CallStrings(host), (Seq() << Fg(3) << Format("\x1b[%d;%dH", "\x1b[2;10H") << PrintS("\x1b[2;10H")).v);
}

TEST_F(Unit, MenuSwitch) {
  SetMenuSwitch(1);
  SetMenuSwitch(0);
  SetMenuSwitch(2);
  EXPECT_EQ(CallStrings(host), (Seq() << "HostMenuFunction(20, ON /Q)" << "HostMenuFunction(20, OFF /Q)").v);
}

struct LineCase {
  const char* what;
  std::string content;
  uint16_t count;
  std::string line;
  std::string next;  // what a second ReadLine (count 254) gives
  bool atEnd;        // end reported after the first line
};

TEST_F(Unit, ReadLine) {
  const LineCase cases[] = {
      // The read that meets the end gives -1, whose low byte 0xFF is appended before the end test stops.
      {"stops at LF, file left at C", "AB\nC", 254, "AB", "C\xFF", false},
      {"count 0 consumes one character", "XY\n", 0, "", "Y", false},
      {"long line: count kept, next dropped", "ABCDE\n", 3, "ABC", "E", false},
      {"zero byte adds nothing but counts", std::string("A\0BC\nD", 6), 3, "AB", "", false},
      {"CR kept", "AB\r\nC", 254, "AB\r", "C\xFF", false},
      {"end of file without LF", "AB", 254, "AB\xFF", "", true},
      {"end met with the count used up", "AB", 2, "AB", "", true},
      {"empty file", "", 254, "\xFF", "", true},
      {"byte 0xFF is a character", "\xFF\n", 254, "\xFF", "\xFF", false},
      {"LF first", "\nA", 254, "", "A\xFF", false},
  };
  for (const LineCase& c : cases) {
    HostContext h;
    h.files["F"] = c.content;
    InstallRecordingHost(h);
    HostFile* f = HostOpenFile("F", "r");
    char line[256];
    std::memset(line, 'z', sizeof line);
    EXPECT_EQ(ReadLine(line, c.count, f), line) << c.what;
    EXPECT_EQ(std::string(line), c.line) << c.what;
    EXPECT_EQ(HostEndOfFile(f) != 0, c.atEnd) << c.what;
    if (!c.atEnd) {
      ReadLine(line, 254, f);
      EXPECT_EQ(std::string(line), c.next) << c.what;
    }
    HostCloseFile(f);
  }
  InstallRecordingHost(host);
}

TEST_F(Unit, ReadLineCallsInOrder) {
  host.files["F"] = "A\n";
  HostFile* f = HostOpenFile("F", "r");
  host.calls.clear();
  char line[8];
  ReadLine(line, 254, f);
  EXPECT_EQ(CallStrings(host), (Seq() << "HostCopyString()" << "HostReadFileChar()" << "HostAppendChars(A, 1)"
                                      << "HostEndOfFile()" << "HostReadFileChar()").v);
  HostCloseFile(f);
}

struct RandomCase {
  const char* what;
  int16_t seconds;
  std::vector<int16_t> randoms;
  int16_t n;
  int draws;
  int16_t result;
};

TEST_F(Unit, RandomBelow) {
  const RandomCase cases[] = {
      {"seconds 7, n 5: the seventh draw mod 5", 7, {10, 11, 12, 13, 14, 15, 16}, 5, 7, 1},
      {"seconds 1", 1, {9}, 4, 1, 1},
      {"seconds 59", 59, {3}, 2, 59, 1},
      {"seconds 0 still draws once", 0, {7}, 5, 1, 2},
      {"a negative draw lands in range", 1, {-7}, 5, 1, 3},
      {"n 1 is always 0", 30, {12345}, 1, 30, 0},
  };
  for (const RandomCase& c : cases) {
    HostContext h;
    h.seconds = c.seconds;
    h.randoms = c.randoms;
    InstallRecordingHost(h);
    EXPECT_EQ(RandomBelow(c.n), c.result) << c.what;
    Seq expected;
    expected << "HostTime(null)" << "HostLocalTime(1000000)" << BgBlack();
    expected.Times("HostRandom()", c.draws);
    EXPECT_EQ(CallStrings(h), expected.v) << c.what;
  }
  InstallRecordingHost(host);
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
