// The sysop's log on its own: text from outside goes in printable, and no line can carry a control byte.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bbs/log.h"

#include "temp_dir.h"

namespace {

TEST(LogText, OutsideTextIsPrintableAsciiAndCut) {
  const std::string hundred_x(100, 'x');
  struct Case {
    std::string outside, shown;
  } cases[] = {
      {"xterm-256color", "xterm-256color"},
      {"ANSI\n2025-01-01 00:00:00 doorhost[1]: forged", "ANSI\\x0a2025-01-01 00:00:00 doorhost[1]: forged"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"J\x81rgen\x7f", "J\\x81rgen\\x7f"},  // code page 437 and DEL
      {std::string("a\0b", 3), "a\\x00b"},
      {hundred_x + hundred_x, std::string(160, 'x') + "..."},
      // an escaped byte is never cut in two
      {std::string(158, 'x') + "\x1b" + "y", std::string(158, 'x') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(bbs::LogText(c.outside), c.shown) << c.outside;
}

// Whatever a line was made of, it goes out as one line: its control bytes escaped, its UTF-8 (the sysop's
// charset) as it is.
TEST(LogText, EveryLineGoesOutWithoutControlBytes) {
  TempDir dir;
  bbs::FlushLog();  // what earlier tests of this process left counted goes where they logged
  std::string error;
  ASSERT_TRUE(bbs::OpenLogFile((dir.path() / "door.log").string(), error)) << error;
  bbs::HostLog("the door runs for %s", "J\xc3\xbcrgen\r\n2025-01-01 00:00:00 doorhost[1]: \x1b[31mforged");
  const std::string log = dir.Read("door.log");
  EXPECT_THAT(log, testing::EndsWith("]: the door runs for J\xc3\xbcrgen\\x0d\\x0a2025-01-01 00:00:00 doorhost[1]: "
                                     "\\x1b[31mforged\n"));
  EXPECT_EQ(log.find('\n'), log.size() - 1);
}

}  // namespace
