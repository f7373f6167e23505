// The users base and the sysop's tool for it: the index checksums, and "doorhost users" run as the sysop runs
// it, on real files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bbs/user_names.h"
#include "bbs/userfile.h"
#include "bbs/users_base.h"

#include "run_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

using ToolRun = ProcessRun;

// doorhost users WORDS... --users DIR; file_limit > 0 caps the size of any file it writes.
ToolRun Tool(const TempDir& dir, std::vector<std::string> words, rlim_t file_limit = 0) {
  std::vector<std::string> argv{DOORHOST_PATH, "users"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.insert(argv.end(), {"--users", dir.path().string()});
  return RunProcess(argv, file_limit);
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// ---- The checksum rule ------------------------------------------------------------------------------------

// Values from zlib's CRC-32 of the upper-cased text, inverted: the checksum a module's lookup computes.
TEST(NameCrc, UpperCasedCrcWithoutFinalInversion) {
  struct Case {
    const char* name;
    uint32_t crc;
  } cases[] = {
      {"abc", 0x5C7CFCB7},          {"ABC", 0x5C7CFCB7}, {"", 0xFFFFFFFF},
      {"John Smith", 0xB270CC3A},   {"JS", 0x46D24AC1},
      {"\x84" "bc", 0xCB18A81C},    // 0x84 (a with diaeresis) has no case: only b and c are upper-cased
  };
  for (const Case& c : cases) EXPECT_EQ(bbs::NameCrc(c.name), c.crc) << c.name;
  EXPECT_TRUE(bbs::SameName("jOhN", "JOHN"));
  EXPECT_FALSE(bbs::SameName("\x84", "\x8E"));  // a and A with diaeresis stay two letters
}

// ---- The sysop's tool -------------------------------------------------------------------------------------

TEST(UsersTool, AddWritesRecordsAndTheirIndex) {
  TempDir dir;
  ToolRun r = Tool(dir, {"add", "John Smith", "--alias", "JS", "--flags", "0x80000001"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "added \"John Smith\" as record 0\n");
  r = Tool(dir, {"add", "Jürgen", "--attributes", "3"});  // UTF-8 typed, code page 437 stored
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string records = dir.Read("USERS.BBS");
  ASSERT_EQ(records.size(), 2 * bbs::kUserRecordSize);
  EXPECT_EQ(records.substr(0, 11), std::string("John Smith\0", 11));
  EXPECT_EQ(records.substr(36, 3), std::string("JS\0", 3));
  EXPECT_EQ(records.substr(604, 8), Le32(0x80000001) + Le32(2));
  EXPECT_EQ(records.substr(1500, 7), std::string("J\x81rgen\0", 7));
  EXPECT_EQ(records.substr(1500 + 604, 8), Le32(0) + Le32(3));
  EXPECT_EQ(dir.Read("USERSIDX.BBS"),
            Le32(0xB270CC3A) + Le32(0x46D24AC1) + Le32(0x64C365CF) + Le32(0xFFFFFFFF));

  r = Tool(dir, {"list"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("0      John Smith" + std::string(25, ' ') + " JS" + std::string(33, ' ') +
                               " 80000001 00000002\n"));
  EXPECT_THAT(r.out, HasSubstr("1      Jürgen" + std::string(29, ' ') + " " + std::string(35, ' ') +
                               " 00000000 00000003 deleted\n"));
  r = Tool(dir, {"check"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "2 record(s); the index agrees with them\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"USERS.BBS", "USERSIDX.BBS"}));
}

// What the tool will not take leaves both files as they were.
TEST(UsersTool, RefusedInputChangesNothing) {
  TempDir dir;
  ASSERT_EQ(Tool(dir, {"add", "John Smith", "--alias", "JS"}).code, 0);
  ASSERT_EQ(Tool(dir, {"add", "Old Timer", "--attributes", "3"}).code, 0);  // deleted: its name is free
  const std::string records = dir.Read("USERS.BBS"), index = dir.Read("USERSIDX.BBS");
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* message;
  } cases[] = {
      {{"add", std::string(36, 'x')}, 2, "is 36 characters; a record holds 35"},
      {{"add", "Someone", "--alias", std::string(40, 'y')}, 2, "the alias"},
      {{"add", "JOHN SMITH"}, 2, "\"JOHN SMITH\" is already the name \"John Smith\" of record 0"},
      {{"add", "Jane", "--alias", "john smith"}, 2, "already the name \"John Smith\""},
      {{"add", "js"}, 2, "already the alias \"JS\" of record 0"},
      {{"add", "Bad\x1b[2JName"}, 2, "control character"},
      {{"add", "名前"}, 2, "code page 437 does not have"},
      {{"add", ""}, 2, "the name is empty"},
      {{"add", " "}, 2, "the name \" \" is all blanks"},
      {{"add", "  pad  "}, 2, "the name \"  pad  \" starts or ends with a blank"},
      {{"add", "Jane", "--alias", "JJ "}, 2, "the alias \"JJ \" starts or ends with a blank"},
      {{"add", "Jane", "--flags", "12345678Z"}, 2, "--flags needs 1 to 8 hex digits"},
      {{"add", "Jane", "--colour", "red"}, 2, "unknown option --colour"},
      {{"add", "-x"}, 2, "unknown option -x"},
      {{"add"}, 2, "add takes one NAME"},
      {{"list", "extra"}, 2, "list takes no words"},
      {{"remove", "Jane"}, 2, "unknown command remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    const ToolRun r = Tool(dir, c.words);
    EXPECT_EQ(r.code, c.code);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(dir.Read("USERS.BBS"), records);
    EXPECT_EQ(dir.Read("USERSIDX.BBS"), index);
  }
  EXPECT_EQ(Tool(dir, {"add", "old timer"}).code, 0);
}

// -h is help wherever it stands, and adds nobody; -- ends the options, so that a name may start with a dash.
TEST(UsersTool, HelpAndTheEndOfTheOptions) {
  TempDir dir;
  for (const std::vector<std::string>& words : {std::vector<std::string>{"add", "-h"}, {"-h"}, {"list", "--help"}}) {
    const ToolRun r = Tool(dir, words);
    EXPECT_EQ(r.code, 0) << words[0];
    EXPECT_THAT(r.out, HasSubstr("usage: doorhost users add NAME"));
  }
  EXPECT_TRUE(dir.Names().empty());
  for (const char* name : {"-h", "--help", "--alias"}) {
    const ToolRun r = RunProcess({DOORHOST_PATH, "users", "--users", dir.path().string(), "add", "--", name});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("added \"") + name + "\""));
  }
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 3 * bbs::kUserRecordSize);
}

// check finds every way the index can disagree with the records; add refuses to build on it, reindex mends it.
TEST(UsersTool, CheckFindsADamagedIndexAndReindexMendsIt) {
  TempDir dir;
  ASSERT_EQ(Tool(dir, {"add", "Alice", "--alias", "Al"}).code, 0);
  ASSERT_EQ(Tool(dir, {"add", "Bob"}).code, 0);
  const std::string good = dir.Read("USERSIDX.BBS");
  std::string wrong_alias = good;
  wrong_alias[12] ^= 0x01;
  struct Case {
    const char* name;
    std::string index;  // "-": no index file
    const char* message;
  } cases[] = {
      {"wrong checksum", wrong_alias, "entry 1: alias checksum FFFFFFFE is not that of \"\" (FFFFFFFF)"},
      {"an entry short", good.substr(0, 8), "has 1 entries for 2 record(s)"},
      {"a torn entry", good.substr(0, 12), "is 12 bytes, not a whole number of 8-byte entries"},
      {"an entry too many", good + good.substr(0, 8), "has 3 entries for 2 record(s)"},
      {"no index", "-", "there is no USERSIDX.BBS for the 2 record(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.index == "-")
      fs::remove(dir.path() / "USERSIDX.BBS");
    else
      dir.Write("USERSIDX.BBS", c.index);
    ToolRun r = Tool(dir, {"check"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr(c.message));
    r = Tool(dir, {"add", "Carol"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("the index does not agree with the records"));
    EXPECT_EQ(dir.Read("USERS.BBS").size(), 2 * bbs::kUserRecordSize);
    r = Tool(dir, {"reindex"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(dir.Read("USERSIDX.BBS"), good);
    EXPECT_EQ(Tool(dir, {"check"}).code, 0);
  }
}

// A USERS.BBS whose last record is cut short: list and check read the whole records and say what the rest
// is; a change is refused rather than made to it; repair keeps the whole records and rebuilds the index.
TEST(UsersTool, ATornLastRecordIsSaidAndRepairKeepsTheWholeRecords) {
  TempDir dir;
  ASSERT_EQ(Tool(dir, {"add", "Alice"}).code, 0);
  ASSERT_EQ(Tool(dir, {"add", "Bob"}).code, 0);
  const std::string whole = dir.Read("USERS.BBS"), index = dir.Read("USERSIDX.BBS");
  dir.Write("USERS.BBS", whole + std::string(700, 'x'));
  const char* torn = "USERS.BBS holds 2 whole record(s) and 700 byte(s) more, not a whole 1500-byte record";
  struct Case {
    const char* command;
    const char* out;  // on standard output
    const char* err;  // on standard error
  } cases[] = {
      {"list", "1      Bob", torn},
      {"check", torn, ""},
      {"add", "", "; nothing added (\"doorhost users repair\" keeps the whole records)"},
      {"reindex", "", "; the index is not rebuilt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ToolRun r = Tool(dir, c.command == std::string("add") ? std::vector<std::string>{"add", "Carol"}
                                                                 : std::vector<std::string>{c.command});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr(c.out));
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(dir.Read("USERS.BBS").size(), whole.size() + 700);
  }
  const ToolRun r = Tool(dir, {"repair"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "kept the 2 whole record(s) and dropped the 700 byte(s) after them; the index was rebuilt\n");
  EXPECT_EQ(dir.Read("USERS.BBS"), whole);
  EXPECT_EQ(dir.Read("USERSIDX.BBS"), index);
  EXPECT_EQ(Tool(dir, {"check"}).code, 0);
}

// A damaged or foreign USERS.BBS whose name and alias fields hold 36 bytes without a zero: every command
// reads every record (a field is all of its 36 bytes then).
TEST(UsersTool, FieldsWithoutTheirZeroAreRead) {
  TempDir dir;
  bbs::UserRecord full{};
  std::fill_n(full.begin(), 72, 'N');
  std::fill_n(full.begin() + 36, 36, 'A');
  dir.Write("USERS.BBS", std::string(reinterpret_cast<const char*>(full.data()), full.size()));
  dir.Write("USERSIDX.BBS", bbs::IndexFor({full}));
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out;
  } cases[] = {
      {{"list"}, 0, "0      " + std::string(36, 'N') + " " + std::string(36, 'A') + " 00000000 00000000\n"},
      {{"check"}, 0, "1 record(s); the index agrees with them"},
      {{"add", "Bob"}, 0, "added \"Bob\" as record 1"},
      {{"reindex"}, 0, "the index was rebuilt for 2 record(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const ToolRun r = Tool(dir, c.words);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.out));
  }
}

// The first user makes the user directory (and those above it), with the sysop's umask.
TEST(UsersTool, AddMakesTheUserDirectory) {
  TempDir top;
  const fs::path users = top.path() / "srv" / "bbs";
  const ToolRun r = RunProcess({DOORHOST_PATH, "users", "add", "John Smith", "--alias", "JS", "--users", users.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size(users / "USERS.BBS"), bbs::kUserRecordSize);
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(users.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
  // a refused add makes none, and any other command finds no directory to read
  EXPECT_EQ(RunProcess({DOORHOST_PATH, "users", "add", " ", "--users", (top.path() / "none").string()}).code, 2);
  EXPECT_EQ(RunProcess({DOORHOST_PATH, "users", "list", "--users", (top.path() / "none").string()}).code, 2);
  EXPECT_FALSE(fs::exists(top.path() / "none"));
}

// The files are replaced, never written over: a reader that holds the old file still reads it whole, the new
// files keep the old ones' mode, and a write that fails leaves the old files and no new ones.
TEST(UsersTool, RewritesAreAtomic) {
  TempDir dir, keep;
  ASSERT_EQ(Tool(dir, {"add", "Alice"}).code, 0);
  ASSERT_EQ(chmod((dir.path() / "USERS.BBS").c_str(), 0640), 0);
  const std::string records = dir.Read("USERS.BBS"), index = dir.Read("USERSIDX.BBS");
  ASSERT_EQ(link((dir.path() / "USERS.BBS").c_str(), (keep.path() / "old").c_str()), 0);

  ASSERT_EQ(Tool(dir, {"add", "Bob"}).code, 0);
  EXPECT_EQ(keep.Read("old"), records);
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 2 * bbs::kUserRecordSize);
  struct stat st {};
  ASSERT_EQ(stat((dir.path() / "USERS.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // USERS.BBS would grow to 4500 bytes; no file may pass 4000
  const std::string records2 = dir.Read("USERS.BBS"), index2 = dir.Read("USERSIDX.BBS");
  const ToolRun r = Tool(dir, {"add", "Carol"}, 4000);
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("cannot write the new USERS.BBS"));
  EXPECT_THAT(r.err, HasSubstr("nothing added"));
  EXPECT_EQ(dir.Read("USERS.BBS"), records2);
  EXPECT_EQ(dir.Read("USERSIDX.BBS"), index2);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"USERS.BBS", "USERSIDX.BBS"}));
}

// Files of another case are the ones rewritten, as DOS would name them.
TEST(UsersTool, KeepsTheCaseOfExistingFiles) {
  TempDir dir;
  ASSERT_EQ(Tool(dir, {"add", "Alice"}).code, 0);
  fs::rename(dir.path() / "USERS.BBS", dir.path() / "users.bbs");
  fs::rename(dir.path() / "USERSIDX.BBS", dir.path() / "usersidx.bbs");
  ASSERT_EQ(Tool(dir, {"add", "Bob"}).code, 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"users.bbs", "usersidx.bbs"}));
  EXPECT_EQ(dir.Read("usersidx.bbs").size(), 16u);
}

// A USERS.BBS reached through a link follows the host's rule for links: one that stays inside the user
// directory is followed, and the file it leads to is rewritten (the link stays a link); one that leads outside
// is refused, and nothing is written anywhere.
TEST(UsersTool, LinksFollowTheHostsRule) {
  const bbs::UserRecord alice = bbs::NewUserRecord("Alice");
  const std::string one(reinterpret_cast<const char*>(alice.data()), alice.size());
  struct Case {
    const char* name;
    bool outside;
    bool absolute;
    int code;
    const char* message;
    const char* given = "";  // after the user directory's name on the command line
  } cases[] = {
      {"relative, inside", false, false, 0, ""},
      {"absolute, inside", false, true, 0, ""},
      {"absolute, inside, the directory given with a slash", false, true, 0, "", "/"},
      {"outside", true, true, 1, "USERS.BBS is a link that leads outside the user directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, elsewhere;
    const TempDir& holder = c.outside ? elsewhere : dir;
    holder.Write("data/USERS.BBS", one);
    dir.Write("USERSIDX.BBS", bbs::IndexFor({alice}));
    const fs::path target = c.absolute ? holder.path() / "data/USERS.BBS" : fs::path("data/USERS.BBS");
    fs::create_symlink(target, dir.path() / "USERS.BBS");

    const ToolRun r =
        RunProcess({DOORHOST_PATH, "users", "add", "Bob", "--users", dir.path().string() + c.given});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "USERS.BBS"));
    EXPECT_EQ(holder.Read("data/USERS.BBS").size(), (c.code == 0 ? 2 : 1) * bbs::kUserRecordSize);
    EXPECT_EQ(dir.Read("USERSIDX.BBS").size(), (c.code == 0 ? 2 : 1) * bbs::kIndexEntrySize);
    EXPECT_EQ(Tool(dir, {"check"}).code, c.code);
  }
}

TEST(UsersTool, ASecondChangeAtTheSameTimeIsTurnedAway) {
  TempDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const ToolRun r = Tool(dir, {"add", "Alice"});
  close(fd);
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("another users command is changing"));
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
