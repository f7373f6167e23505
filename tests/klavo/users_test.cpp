// VTXUNiT's user lookups, flag test, line search and small conversions against the recording host. The index
// checksums of the fixtures come from zlib's CRC-32, not from the unit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"
#include "sequence.h"
#include "users_base.h"

namespace {

class Users : public ::testing::Test {
 protected:
  HostContext host;
  void SetUp() override {
    SetUsersDir(host, UsersDir);
    InstallRecordingHost(host);
  }
  void TearDown() override {
    EXPECT_TRUE(host.liveBlocks.empty()) << "record block not freed";
    EXPECT_TRUE(host.openFiles.empty()) << "file left open";
    EXPECT_TRUE(host.faults.empty());
  }
  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : CallStrings(host)) n += c.rfind(call, 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(Users, NameCrc) {
  EXPECT_EQ(NameCrc("abc"), 0x5C7CFCB7u);
  EXPECT_EQ(NameCrc("ABC"), 0x5C7CFCB7u);
  EXPECT_EQ(NameCrc(""), 0xFFFFFFFFu);
  const std::string long99(99, 'q'), long150 = std::string(99, 'q') + std::string(51, 'z');
  for (const std::string& name : {std::string("Sysop"), std::string("John Smith"), std::string("x9 -_!"), long99})
    EXPECT_EQ(NameCrc(name.c_str()), IndexCrc(name)) << name;
  EXPECT_EQ(NameCrc(long150.c_str()), IndexCrc(long99));  // only the first 99 characters count
  char name[] = "mixed Case";
  NameCrc(name);
  EXPECT_STREQ(name, "mixed Case");  // the caller's text is not upper-cased
}

struct SearchCase {
  const char* what;
  std::vector<User> users;
  const char* name;
  int32_t crc, byName, byAlias, any;  // FindUserCrc, FindUserByName, FindUserByAlias, FindUser
};

TEST_F(Users, Searches) {
  const std::vector<User> two = {{"Alice", "Wonder"}, {"Bob", "Builder"}};
  const SearchCase cases[] = {
      {"a name", two, "bob", 1, 1, -1, 1},
      {"an alias alone", two, "BUILDER", 1, -1, 1, 1},
      {"the first entry's alias", two, "wonder", 0, -1, 0, 0},
      {"nobody", two, "Carol", -1, -1, -1, -1},
      {"name before alias, though the alias comes first",
       {{"Xavier", "Carol"}, {"Carol", "Yves"}}, "carol", 0, 1, 0, 1},
      {"a deleted record is passed over, not by the checksum search",
       {{"Dave", "D"}, {"Dave", "E"}, {"F", "Dave", true}, {"G", "Dave"}}, "dave", 0, 0, 3, 0},
      {"a deleted record and no other", {{"Dave", "D", true}}, "Dave", 0, -1, -1, -1},
      {"deleted first, the next qualifies", {{"Dave", "D", true}, {"Dave", "E"}}, "Dave", 0, 1, -1, 1},
      {"the first qualifying entry wins", {{"Eve", "A"}, {"Eve", "B"}, {"C", "Eve"}}, "EVE", 0, 0, 2, 0},
      // The read that meets the end gives -1 bytes, 0xFFFFFFFF: the empty name's checksum, and no entry.
      {"the empty name against the end of the index", two, "", -1, -1, -1, -1},
      {"the empty name and an empty alias", {{"Ann", "A"}, {"Ben", ""}}, "", 1, -1, 1, 1},
      {"an empty index", {}, "Alice", -1, -1, -1, -1},
  };
  for (const SearchCase& c : cases) {
    PutUsersBase(host, c.users);
    EXPECT_EQ(FindUserCrc(c.name), c.crc) << c.what;
    EXPECT_EQ(FindUserByName(c.name), c.byName) << c.what;
    EXPECT_EQ(FindUserByAlias(c.name), c.byAlias) << c.what;
    EXPECT_EQ(FindUser(c.name), c.any) << c.what;
  }
}

TEST_F(Users, ASearchTakesItsRecordBlockAndOpensTheIndexOnce) {
  PutUsersBase(host, {{"Alice", "Wonder"}, {"Bob", "Builder"}});
  EXPECT_EQ(FindUserByAlias("builder"), 1);
  const std::vector<std::string> calls = CallStrings(host);
  EXPECT_EQ(calls.front(), "HostAllocItems(1, 1500)");
  EXPECT_EQ(calls.back(), "HostFree()");
  EXPECT_EQ(calls[calls.size() - 2], "HostCloseFile(" + IndexPath + ")");
  EXPECT_EQ(Count("HostOpenFile(" + IndexPath + ", rb)"), 1);
  EXPECT_EQ(Count("HostDivideLong(12, 8)"), 1);  // the alias of entry 1 ends at byte 16
  EXPECT_EQ(Count("HostReadUserRecord(1)"), 1);
  host.calls.clear();
  EXPECT_EQ(FindUser("bob"), 1);
  EXPECT_EQ(Count("HostAllocItems(1, 1500)"), 2);
  EXPECT_EQ(Count("HostFree()"), 2);
  host.calls.clear();
  EXPECT_EQ(FindUserCrc("bob"), 1);
  EXPECT_EQ(Count("HostAllocItems"), 0);
  EXPECT_EQ(Count("HostReadUserRecord"), 0);
}

TEST_F(Users, NoIndexNoSearch) {
  // No index file; or one in a directory that would not fit the path with "\usersidx.bbs" (86 characters).
  struct Case {
    std::string dir;
    bool indexThere;
    int opens;
  } cases[] = {{"C:\\XY", false, 3}, {std::string(87, 'D'), true, 0}, {std::string(250, 'D'), true, 0}};
  for (const Case& c : cases) {
    SetUsersDir(host, c.dir);
    if (c.indexThere) host.files[c.dir + "\\usersidx.bbs"] = Le32(IndexCrc("a")) + Le32(IndexCrc("b"));
    host.userRecords.assign(1, {});
    host.calls.clear();
    EXPECT_EQ(FindUser("a"), -1) << c.dir.size();
    EXPECT_EQ(FindUserCrc("a"), -1) << c.dir.size();
    EXPECT_EQ(Count("HostOpenFile"), c.opens) << c.dir.size();
    EXPECT_EQ(Count("HostAllocItems"), 2) << c.dir.size();
    EXPECT_EQ(Count("HostFree"), 2) << c.dir.size();
  }
  const std::string dir86(86, 'D');
  SetUsersDir(host, dir86);
  host.files[dir86 + "\\usersidx.bbs"] = Le32(IndexCrc("a")) + Le32(IndexCrc("b"));
  EXPECT_EQ(FindUser("b"), 0);
}

TEST_F(Users, ANameLongerThan99CharactersIsNoUsers) {
  const std::string name99(99, 'n'), name100(100, 'n');
  host.files[IndexPath] = Le32(IndexCrc(name99)) + Le32(IndexCrc("x")) + Le32(IndexCrc(name100)) + Le32(0);
  host.userRecords.assign(2, {});
  EXPECT_EQ(FindUser(name99.c_str()), 0);
  host.calls.clear();
  EXPECT_EQ(FindUser(name100.c_str()), -1);
  EXPECT_EQ(FindUserCrc(name100.c_str()), -1);
  EXPECT_TRUE(host.calls.empty());
}

struct HexCase {
  const char* text;
  uint32_t word, longValue;
};

TEST_F(Users, HexDigits) {
  const HexCase cases[] = {
      {"1a2F", 0x1A2F, 0x1A2F},
      {"00G0", 0x0100, 0x0100},         // G is a digit of 16
      {"FFFFFFFF", 0xFFFF, 0xFFFFFFFF},
      {"1a2b3c4d", 0x1A2B, 0x1A2B3C4D},
      {"123456789", 0x1234, 0x12345678},  // characters past the count are ignored
      {"10", 0x10, 0x10},                 // a shorter text counts what it has
      {"", 0, 0},
      {" 1", 0xFF01, 0xFFFFFF01},         // a blank is a digit of -16: -16 * 16 + 1
  };
  for (const HexCase& c : cases) {
    EXPECT_EQ(HexToWord(c.text), c.word) << c.text;
    EXPECT_EQ(HexToLong(c.text), c.longValue) << c.text;
  }
  host.calls.clear();
  HexToLong("00000001");
  EXPECT_EQ(Count("HostShiftLeftLong("), 8);
  EXPECT_EQ(Count("HostToUpper("), 8);
}

TEST_F(Users, UpperCaseInPlace) {
  struct Case {
    uint16_t n;
    const char* result;
  } cases[] = {{0, "ABCDEF"}, {3, "ABCdef"}, {6, "ABCDEF"}, {1, "Abcdef"}, {200, "ABCDEF"}};
  for (const Case& c : cases) {
    char text[] = "abcdef\0gh";  // what lies past the terminator is not the text's
    UpperCase(text, c.n);
    EXPECT_STREQ(text, c.result) << c.n;
    EXPECT_STREQ(text + 7, "gh") << c.n;
  }
}

TEST_F(Users, FileExistsAndReadLong) {
  host.files["C:\\PB\\A.BIN"] = std::string("\x01\x02\x03\x04\x80\x00\x00\xF0", 8);
  EXPECT_EQ(FileExists("C:\\PB\\A.BIN"), 1);
  EXPECT_EQ(FileExists("C:\\PB\\B.BIN"), 0);
  EXPECT_EQ(Count("HostOpenFile(C:\\PB\\A.BIN, rb)"), 1);
  HostFile* f = HostOpenFile("C:\\PB\\A.BIN", "rb");
  EXPECT_EQ(ReadLong(f), 0x04030201u);
  EXPECT_EQ(ReadLong(f), 0xF0000080u);
  HostCloseFile(f);
}

TEST_F(Users, FindLineInFile) {
  host.files["C:\\PB\\NEWS.TXT"] = "first\nsecond\nthird\n";
  const std::string longLine(200, 'a');
  host.files["C:\\PB\\LONG.TXT"] = longLine + "\nb\n";
  struct Case {
    const char* text;
    const char* file;
    uint8_t result;
  } cases[] = {
      {"first", "NEWS.TXT", 0},  {"third", "NEWS.TXT", 0},   {"fourth", "NEWS.TXT", 1},
      {"FIRST", "NEWS.TXT", 1},  // the host's compare heeds case
      {"first", "GONE.TXT", 1},
      {"b", "LONG.TXT", 0},      // read on past a line longer than the limit
  };
  for (const Case& c : cases) EXPECT_EQ(FindLineInFile(c.text, c.file), c.result) << c.text << " " << c.file;
  // Lines are read 150 characters at a time.
  EXPECT_EQ(FindLineInFile(longLine.substr(0, 150).c_str(), "LONG.TXT"), 0);
  EXPECT_EQ(FindLineInFile(longLine.substr(0, 151).c_str(), "LONG.TXT"), 1);

  host.calls.clear();
  EXPECT_EQ(FindLineInFile("first", "NEWS.TXT"), 0);
  EXPECT_EQ(CallStrings(host, true)[0], Format("%s%s", "C:\\PB\\NEWS.TXT"));
  EXPECT_EQ(Count("HostOpenFile(C:\\PB\\NEWS.TXT, rb)"), 1);
  EXPECT_EQ(Count("HostOpenFile(C:\\PB\\NEWS.TXT, r)"), 1);
  EXPECT_EQ(Count("HostCompareStrings(first, "), 4);  // the whole file, the end's 0xFF line too
  host.calls.clear();
  FindLineInFile("first", "GONE.TXT");
  EXPECT_EQ(Count("HostOpenFile"), 1);  // FileExists only
}

TEST_F(Users, FindLineInFileWithAPathTooLongIsNoMatch) {
  // "C:\PB\" is 6 characters; the path holds 99.
  const std::string name93(93, 'F'), name94(94, 'F');
  host.files["C:\\PB\\" + name93] = "x\n";
  host.files["C:\\PB\\" + name94] = "x\n";
  EXPECT_EQ(FindLineInFile("x", name93.c_str()), 0);
  host.calls.clear();
  EXPECT_EQ(FindLineInFile("x", name94.c_str()), 1);
  EXPECT_EQ(FindLineInFile("x", std::string(5000, 'F').c_str()), 1);
  EXPECT_TRUE(host.calls.empty());
  HostContext h;
  h.homeDir = std::string(99, 'H');
  InstallRecordingHost(h);
  EXPECT_EQ(FindLineInFile("x", "A"), 1);
  EXPECT_TRUE(h.calls.empty());
  InstallRecordingHost(host);
}

TEST_F(Users, LacksUserFlags) {
  struct Case {
    uint32_t held, asked;
    uint8_t result;
  } cases[] = {
      {0, 0, 1},          {0xFFFFFFFF, 0, 1},          {0x10, 0x10, 0},          {0x10, 0x01, 1},
      {0x80000000, 0xFFFFFFFF, 0}, {0x00000001, 0x80000001, 0}, {0x0F0F0F0F, 0xF0F0F0F0, 1},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) host.currentUser[kUserFlagsOffset + i] = static_cast<unsigned char>(c.held >> (8 * i));
    host.calls.clear();
    EXPECT_EQ(LacksUserFlags(c.asked), c.result) << std::hex << c.held << " " << c.asked;
    EXPECT_EQ(Count("HostShiftLong") + Count("HostShiftLeftLong"), 32);
  }
}

}  // namespace
