// The door unit's further services against the real doorhost: vtxcheck on a pseudo-terminal, read back through
// libvterm as a caller's terminal shows it, with a users base the sysop's tool made.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bbs/userfile.h"
#include "bbs/users_base.h"

#include "pty_terminal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using doortest::PtyRun;
using testing::HasSubstr;

std::vector<std::string> Check(const TempDir& home, std::vector<std::string> words,
                               std::vector<std::string> options = {}) {
  std::vector<std::string> args{"--strict", "--home", home.path().string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(VTXCHECK_MODULE_PATH);
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

bool Shows(const PtyRun& run, const std::string& text) {
  for (const std::string& row : run.Screen())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// A backdrop that fills all 25 rows, on blue.
std::string FullScreen() {
  std::string art = "\x1b[44m";
  for (int row = 1; row <= 25; ++row) {
    art += "ROW" + std::to_string(100 + row).substr(1);
    if (row < 25) art += "\r\n";
  }
  return art;
}

// Each effect ends in its own state: rows 1-24 blanked in black from the top (cursor left on row 24) or from
// the bottom (cursor on row 1), or scrolled out of a 25-row screen with 24 line feeds from row 24 (the last
// two rows of the picture are left at the top, the cursor on row 25). The line vtxcheck prints next shows
// where the cursor was.
TEST(UnitServicesOnTerminal, EachWipeEffectsEndState) {
  TempDir home;
  home.Write("FULL.ANS", FullScreen());
  struct Case {
    const char* effect;
    std::vector<std::pair<int, std::string>> rows;  // 0-based; every other row is blank
  } cases[] = {
      {"0", {{23, "lacks 0: 1"}, {24, "ROW25"}}},
      {"1", {{0, "lacks 0: 1"}, {24, "ROW25"}}},
      {"2", {{0, "ROW25"}, {23, "lacks 0: 1"}}},  // printing on row 25 scrolled once more
  };
  std::vector<std::unique_ptr<PtyRun>> runs;  // the three at once: each takes 24 steps of 70 ms
  for (const Case& c : cases) runs.push_back(std::make_unique<PtyRun>(Check(home, {"show", "FULL.ANS", "wipe", c.effect, "lacks", "0"})));
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::string("effect ") + cases[i].effect);
    PtyRun& run = *runs[i];
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    std::vector<std::string> want(25);
    for (const auto& [row, text] : cases[i].rows) want[static_cast<size_t>(row)] = text;
    EXPECT_EQ(run.Screen(), want);
    EXPECT_EQ(run.Cell(10, 0).bg, 0);  // blanked in black, not the backdrop's blue
  }
}

// The sysop adds users with the tool; the module's lookups find them through the index, by name and by alias,
// without regard to case, and never a deleted one.
TEST(UnitServicesOnTerminal, UsersAddedByTheToolAreFoundByNameAndAlias) {
  TempDir home, users;
  for (std::vector<std::string> add : {std::vector<std::string>{"Alice", "--alias", "Wonder"},
                                        {"John Smith", "--alias", "JS"},
                                        {"Old Timer", "--attributes", "3"}}) {
    std::vector<std::string> argv{DOORHOST_PATH, "users", "add"};
    argv.insert(argv.end(), add.begin(), add.end());
    argv.insert(argv.end(), {"--users", users.path().string()});
    const ProcessRun added = RunProcess(argv);
    ASSERT_EQ(added.code, 0) << added.err;
  }
  PtyRun run(Check(home, {"finduser", "john smith", "finduser", "JS", "finduser", "wonder", "finduser", "Old Timer",
                          "finduser", "Nobody"},
                   {"--users", users.path().string()}));
  EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
  const auto screen = run.Screen();
  EXPECT_EQ(screen[0], "finduser john smith: 1");
  EXPECT_EQ(screen[1], "finduser JS: 1");
  EXPECT_EQ(screen[2], "finduser wonder: 0");
  EXPECT_EQ(screen[3], "finduser Old Timer: -1");
  EXPECT_EQ(screen[4], "finduser Nobody: -1");
}

// An index hit counts only when the host has its record: one reached through a link that stays inside the
// user directory does, one whose link leads outside does not (and the log says why), nor an entry past the
// end of USERS.BBS.
TEST(UnitServicesOnTerminal, AnIndexHitCountsOnlyWithItsRecord) {
  const bbs::UserRecord alice = bbs::NewUserRecord("Alice");
  const std::string one(reinterpret_cast<const char*>(alice.data()), alice.size());
  struct Case {
    const char* name;
    const char* link;  // USERS.BBS links to data/USERS.BBS of the user directory ("in") or elsewhere ("out")
    std::vector<std::string> index_names;
    const char* shown;
    const char* logged;
  } cases[] = {
      {"link inside", "in", {"Alice"}, "finduser Alice: 0", ""},
      {"link outside", "out", {"Alice"}, "finduser Alice: -1", "the user file USERS.BBS in "},
      {"entry past the records", "", {"Alice", "Ghost"}, "finduser Ghost: -1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home, users, elsewhere;
    const std::string link = c.link;
    if (link.empty()) {
      users.Write("USERS.BBS", one);
    } else {
      (link == "in" ? users : elsewhere).Write("data/USERS.BBS", one);
      std::filesystem::create_symlink((link == "in" ? users : elsewhere).path() / "data/USERS.BBS",
                                      users.path() / "USERS.BBS");
    }
    std::vector<bbs::UserRecord> indexed;
    for (const std::string& name : c.index_names) indexed.push_back(bbs::NewUserRecord(name));
    users.Write("USERSIDX.BBS", bbs::IndexFor(indexed));
    const std::string who = c.index_names.back();
    PtyRun run(Check(home, {"finduser", who}, {"--users", users.path().string()}));
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    EXPECT_EQ(run.Row(0), c.shown);
    EXPECT_THAT(run.Stderr(), HasSubstr(c.logged));
    if (link == "out") {
      EXPECT_THAT(run.Stderr(), HasSubstr("leads outside the host's directories; no record is read"));
    }
  }
}

// Names typed in the sysop's UTF-8 reach the host as the code page 437 the records hold, whether the tool,
// --user or the door's words carry them; a --user that names nobody is said in the log.
TEST(UnitServicesOnTerminal, NamesTypedInUtf8AreCodePage437Throughout) {
  TempDir home, users;
  const ProcessRun added =
      RunProcess({DOORHOST_PATH, "users", "add", "Zoë Flag", "--flags", "1", "--users", users.path().string()});
  ASSERT_EQ(added.code, 0) << added.err;
  struct Case {
    const char* user;
    const char* lacks;
    const char* logged;
  } cases[] = {
      {"Zoë Flag", "lacks 1: 0", "the door runs for Zoë Flag: record 0 of the users base"},
      {"Zoë Nobody", "lacks 1: 1", "no user Zoë Nobody: a fresh record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    std::vector<std::string> argv{"/usr/bin/env", "LC_ALL=C.UTF-8", DOORHOST_PATH};
    for (const std::string& a :
         Check(home, {"lacks", "1", "finduser", "Zoë Flag"}, {"--users", users.path().string(), "--user", c.user}))
      argv.push_back(a);
    PtyRun run(PtyRun::Command{argv});
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    EXPECT_EQ(run.Row(0), c.lacks);
    EXPECT_EQ(run.Row(1), "finduser Zoë Flag: 0");
    EXPECT_THAT(run.Stderr(), HasSubstr(c.logged));
    EXPECT_THAT(run.Stderr(), HasSubstr("words: lacks 1 finduser Zoë Flag"));
  }
}

// A stuffed line comes back as local keys, ahead of what the terminal sends.
TEST(UnitServicesOnTerminal, StuffedLineReadBackAsLocalKeys) {
  TempDir home;
  PtyRun run(Check(home, {"stuff", "Hi!", "readkeys", "5"}));
  ASSERT_TRUE(run.PumpUntil([&] { return Shows(run, "stuff Hi!: done"); })) << run.Stderr();
  run.Send("q");
  EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
  EXPECT_EQ(run.Row(1), "readkeys 5: 0048 0069 0021 000D 0071");
}

// After the unit's start its hook takes F1 (in any of the terminal's forms), Up and Home from the local
// keyboard; F2 it leaves, and the door reads its bytes. Without the hook F1 is only its bytes.
TEST(UnitServicesOnTerminal, TheUnitsHookTakesF1) {
  struct Case {
    std::vector<std::string> words;
    const char* ready;  // on screen once the keys may come
    std::string keys;
    const char* row;
  } cases[] = {
      {{"start", "readkeys", "6"}, "start: done", "\x1bOP\x1b[11~\x1b[A\x1b[1~\x1bOQ",
       "readkeys 6: 3B00 3B00 4800 4700 004F 0051"},
      {{"lacks", "0", "readkeys", "2"}, "lacks 0: 1", "\x1bOP", "readkeys 2: 004F 0050"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    TempDir home;
    PtyRun run(Check(home, c.words));
    ASSERT_TRUE(run.PumpUntil([&] { return Shows(run, c.ready); })) << run.Stderr();
    run.Send(c.keys);
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    EXPECT_EQ(run.Row(1), c.row);
  }
}

// A text file the door reads has the limit a file to show has: a larger one counts as unreadable (here the
// line searched for is the last of it). Under the limit a search over a big file takes a while, and a signal
// ends it at once: the file reads as ended for the rest of the run, and the log says what ended the door.
TEST(UnitServicesOnTerminal, TextReadsHaveALimitAndASignalCutsThemShort) {
  TempDir home;
  const std::string line = std::string(78, 'x') + "\r\n";
  std::string near;
  while (near.size() + line.size() + 5 <= (size_t{8} << 20)) near += line;
  near += "abc\r\n";
  home.Write("NEAR.TXT", near);
  home.Write("BIG.TXT", std::string((size_t{8} << 20) + 1 - near.size(), 'x') + "\r\n" + near);
  const std::string log = (home.path() / "door.log").string();
  {
    SCOPED_TRACE("over the limit");
    PtyRun run(Check(home, {"findline", "abc", "BIG.TXT"}, {"--log", log}));
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_TRUE(Shows(run, "findline abc BIG.TXT: 1"));
    EXPECT_THAT(home.Read("door.log"), HasSubstr("no file C:\\PB\\BIG.TXT for the door: larger than the 8 MiB"));
  }
  {
    SCOPED_TRACE("a signal during the search");
    std::filesystem::remove(log);
    PtyRun run(Check(home, {"findline", "abc", "NEAR.TXT", "findline", "abc", "NEAR.TXT", "findline", "abc", "NEAR.TXT"},
                     {"--log", log}));
    ASSERT_TRUE(run.PumpUntil([&] { return home.Read("door.log").find("starts for") != std::string::npos; }));
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.WaitExit(), 0);
    // the search under way comes to its end at once, and those after it find a file read to its end
    EXPECT_TRUE(Shows(run, "findline abc NEAR.TXT: 1")) << testing::PrintToString(run.Screen());
    EXPECT_THAT(home.Read("door.log"), HasSubstr("the door ended: SIGTERM"));
  }
}

}  // namespace
