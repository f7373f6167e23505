// DOS services: files in the current directory, interrupt vectors, the command line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc_test::RunProgram;
namespace fs = std::filesystem;

pc::NullFrontend gNull;

struct Call {
  uint16_t ax;
  bool carry;
};

Call Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, const void* dsDx = nullptr) {
  dos::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dsDx = dsDx;
  dos::Intr(0x21, r);
  return {r.ax, (r.flags & dos::kCarry) != 0};
}

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pc_dos_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(DosFilesTest, CreateWriteCloseInTheCurrentDirectory) {
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [] {
    const Call created = Dos(0x3C00, 0, 0, "AB-APPLY.VTX");
    ASSERT_FALSE(created.carry);
    const char text[] = "line one\r\nline two\r\n";
    const Call wrote = Dos(0x4000, created.ax, sizeof text - 1, text);
    EXPECT_FALSE(wrote.carry);
    EXPECT_EQ(wrote.ax, sizeof text - 1);
    EXPECT_FALSE(Dos(0x3E00, created.ax).carry);
    EXPECT_TRUE(Dos(0x3E00, created.ax).carry);  // closed already
  });
  EXPECT_EQ(Read("AB-APPLY.VTX"), "line one\r\nline two\r\n");
}

TEST_F(DosFilesTest, BadNamesAndHandlesFailWithDosErrors) {
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [] {
    struct Case {
      const char* name;
      uint16_t error;
    };
    for (const Case& c : {Case{"..\\X.TXT", 3}, Case{"../X.TXT", 3}, Case{"A:B.TXT", 3}, Case{"", 3},
                          Case{"WHAT?.TXT", 3}, Case{"FAR-TOO-LONG-NAME.TXT", 3}, Case{nullptr, 3}}) {
      const Call r = Dos(0x3C00, 0, 0, c.name);
      EXPECT_TRUE(r.carry) << (c.name ? c.name : "null");
      EXPECT_EQ(r.ax, c.error) << (c.name ? c.name : "null");
    }
    const Call w = Dos(0x4000, 42, 1, "x");
    EXPECT_TRUE(w.carry);
    EXPECT_EQ(w.ax, 6);  // invalid handle
  });
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "X.TXT"));
}

TEST_F(DosFilesTest, CodePage437NamesBecomeUtf8AndOpenFilesCloseAtTheEnd) {
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [] {
    const Call c = Dos(0x3C00, 0, 0, "\x8E" "B-APPLY.VTX");  // Ä
    ASSERT_FALSE(c.carry);
    Dos(0x4000, c.ax, 2, "hi");
    dos::Halt(0);  // the file is still open
  });
  EXPECT_EQ(Read("\xC3\x84" "B-APPLY.VTX"), "hi");
}

// Each call's result: AX, or "E" and the error code when the carry is set.
std::string Said(const Call& c) { return c.carry ? "E" + std::to_string(c.ax) : std::to_string(c.ax); }

Call Open(const char* name, uint8_t mode) { return Dos(static_cast<uint16_t>(0x3D00 | mode), 0, 0, name); }

Call Rename(const char* from, const char* to) {
  dos::Registers r;
  r.ax = 0x5600;
  r.dsDx = from;
  r.esDi = to;
  dos::Intr(0x21, r);
  return {r.ax, (r.flags & dos::kCarry) != 0};
}

std::string ReadAll(uint16_t handle) {
  char buffer[64] = {};
  const Call r = Dos(0x3F00, handle, sizeof buffer, buffer);
  return r.carry ? "E" + std::to_string(r.ax) : std::string(buffer, r.ax);
}

TEST_F(DosFilesTest, NamesMatchWithoutRegardToCase) {
  std::ofstream(dir_ / "ab-apply.vtx") << "old and longer";
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [] {
    const Call c = Dos(0x3C00, 0, 0, "AB-APPLY.VTX");
    ASSERT_FALSE(c.carry);
    Dos(0x4000, c.ax, 3, "new");
    EXPECT_FALSE(Dos(0x6800, c.ax).carry);  // commit
    Dos(0x3E00, c.ax);
    const Call o = Open("Ab-Apply.Vtx", 0);
    ASSERT_FALSE(o.carry);
    EXPECT_EQ(ReadAll(o.ax), "new");
    EXPECT_EQ(ReadAll(o.ax), "");  // at the end: a count of 0
    Dos(0x3E00, o.ax);
  });
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ab-apply.vtx"});
  EXPECT_EQ(Read("ab-apply.vtx"), "new");
}

TEST_F(DosFilesTest, RenameReplacesAnExistingFileAndDeleteRemoves) {
  std::ofstream(dir_ / "x.vtx") << "old";
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [this] {
    const Call c = Dos(0x3C00, 0, 0, "X.$$$");
    Dos(0x4000, c.ax, 3, "new");
    Dos(0x3E00, c.ax);
    EXPECT_EQ(Said(Rename("X.$$$", "X.VTX")), "0");  // the name as given replaces x.vtx
    EXPECT_EQ(Read("X.VTX"), "new");
    EXPECT_FALSE(fs::exists(dir_ / "x.vtx"));
    EXPECT_FALSE(fs::exists(dir_ / "X.$$$"));
    EXPECT_EQ(Said(Rename("x.vtx", "Y.VTX")), "0");
    EXPECT_EQ(Said(Rename("y.vtx", "Y.vtx")), "0");  // only the case changes
    EXPECT_EQ(Read("Y.vtx"), "new");
    EXPECT_EQ(Said(Rename("NONE.TXT", "Z.TXT")), "E2");
    EXPECT_EQ(Said(Rename("Y.vtx", "BAD?.TXT")), "E3");
    EXPECT_EQ(Said(Dos(0x4100, 0, 0, "y.VTX")), "0");
    EXPECT_EQ(Said(Dos(0x4100, 0, 0, "y.VTX")), "E2");
    EXPECT_EQ(Said(Open("NONE.TXT", 0)), "E2");
    EXPECT_EQ(Said(Open("NONE.TXT", 3)), "E12");  // no such access mode
    EXPECT_EQ(Said(Dos(0x6800, 42)), "E6");
    EXPECT_EQ(Said(Dos(0x3F00, 42, 1, "x")), "E6");
  });
  EXPECT_TRUE(fs::is_empty(dir_));
}

// DOS refuses to write, replace or delete a read-only file; here that is a file without
// its owner's write bit, so the rule holds for root too.
TEST_F(DosFilesTest, ReadOnlyFilesAreRefused) {
  std::ofstream(dir_ / "RO.TXT") << "kept";
  std::ofstream(dir_ / "OTHER.TXT") << "other";
  fs::permissions(dir_ / "RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [] {
    EXPECT_EQ(Said(Dos(0x3C00, 0, 0, "ro.txt")), "E5");
    EXPECT_EQ(Said(Open("RO.TXT", 1)), "E5");
    EXPECT_EQ(Said(Open("RO.TXT", 2)), "E5");
    EXPECT_EQ(Said(Dos(0x4100, 0, 0, "RO.TXT")), "E5");
    EXPECT_EQ(Said(Rename("OTHER.TXT", "RO.TXT")), "E5");
    const Call o = Open("RO.TXT", 0);
    ASSERT_FALSE(o.carry);
    EXPECT_EQ(ReadAll(o.ax), "kept");
    Dos(0x3E00, o.ax);
  });
  EXPECT_EQ(Read("RO.TXT"), "kept");
  EXPECT_EQ(Read("OTHER.TXT"), "other");
}

// A full disk, here a file size limit (the launcher keeps SIGXFSZ from ending the process, as
// this test does): the write takes what fits and says how much, the next takes nothing.
TEST_F(DosFilesTest, DiskFullGivesAShortWriteCount) {
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = before;
  limit.rlim_cur = 3;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string said;
  RunProgram(rt, [&said] {
    const Call c = Dos(0x3C00, 0, 0, "FULL.TXT");
    said = Said(c);
    said += " " + Said(Dos(0x4000, c.ax, 5, "hello"));
    said += " " + Said(Dos(0x4000, c.ax, 1, "!"));
    Dos(0x3E00, c.ax);
  });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(said, "5 3 0");
  EXPECT_EQ(Read("FULL.TXT"), "hel");
}

// What is no regular file is never opened or created over, whatever the mode: a link (to a
// file outside, inside, or to nothing yet), a FIFO (an open would wait for a writer or reader
// for ever: the alarm turns that into a failure), a directory. Delete and rename act on a
// link itself, and what it leads to stays as it was.
TEST_F(DosFilesTest, EntriesThatAreNoFileAreNeverOpened) {
  const fs::path outside = dir_.string() + "_victim", nothing = dir_.string() + "_nothing";
  std::ofstream(outside) << "outside";
  std::ofstream(dir_ / "REAL.TXT") << "inside";
  fs::create_symlink(outside, dir_ / "OUT.LNK");
  fs::create_symlink("REAL.TXT", dir_ / "IN.LNK");
  fs::create_symlink(nothing, dir_ / "DANGLE.LNK");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0644), 0);
  fs::create_directory(dir_ / "SUB");
  pc::RuntimeOptions options;
  options.currentDirectory = dir_;
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  std::vector<std::string> said;
  ::alarm(20);
  RunProgram(rt, [&said] {
    for (const char* name : {"OUT.LNK", "in.lnk", "DANGLE.LNK", "PIPE", "SUB"}) {
      std::string line = std::string(name) + " " + Said(Dos(0x3C00, 0, 0, name));
      for (const uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) line += " " + Said(Open(name, mode));
      said.push_back(line);
    }
    const Call c = Dos(0x3C00, 0, 0, "NEW.TXT");
    Dos(0x4000, c.ax, 3, "new");
    Dos(0x3E00, c.ax);
    said.push_back("rename onto OUT.LNK " + Said(Rename("NEW.TXT", "OUT.LNK")));
    said.push_back("delete IN.LNK " + Said(Dos(0x4100, 0, 0, "IN.LNK")));
  });
  ::alarm(0);
  EXPECT_EQ(said, (std::vector<std::string>{"OUT.LNK E5 E5 E5 E5", "in.lnk E5 E5 E5 E5", "DANGLE.LNK E5 E5 E5 E5",
                                             "PIPE E5 E5 E5 E5", "SUB E5 E5 E5 E5", "rename onto OUT.LNK 0",
                                             "delete IN.LNK 0"}));
  EXPECT_EQ(Read("../" + outside.filename().string()), "outside");
  EXPECT_FALSE(fs::exists(fs::symlink_status(nothing)));
  EXPECT_EQ(Read("REAL.TXT"), "inside");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "OUT.LNK")));
  EXPECT_EQ(Read("OUT.LNK"), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "IN.LNK")));
  EXPECT_TRUE(fs::is_fifo(dir_ / "PIPE"));
  fs::remove(outside);
}

TEST(DosFiles, ADeviceIsNoFile) {
  // Only the real device will do: as root a missing one would be created as a file in /dev.
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full device";
  pc::RuntimeOptions options;
  options.currentDirectory = "/dev";
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  std::string said;
  RunProgram(rt, [&said] {
    said = Said(Dos(0x3C00, 0, 0, "full"));
    said += " " + Said(Open("full", 0));
  });
  EXPECT_EQ(said, "E5 E5");
}

void Hook() {}

TEST(DosVectors, SetAndGetInterruptVectors) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    dos::Registers r;
    r.ax = 0x351C;
    dos::Intr(0x21, r);
    void (*old)() = r.vector;
    EXPECT_NE(old, nullptr);  // the BIOS's empty handler
    r.ax = 0x251C;
    r.vector = Hook;
    dos::Intr(0x21, r);
    r.vector = nullptr;
    r.ax = 0x351C;
    dos::Intr(0x21, r);
    EXPECT_EQ(r.vector, Hook);
  });
}

TEST(CommandLine, ParamCountAndParamStr) {
  pc::RuntimeOptions options;
  options.args = {"APPLY.EXE", "/#"};
  Machine m({}, gNull);
  pc::Runtime rt(m, options);
  RunProgram(rt, [] {
    EXPECT_EQ(dos::ParamCount(), 1);
    EXPECT_EQ(dos::ParamStr(0), "APPLY.EXE");
    EXPECT_EQ(dos::ParamStr(1), "/#");
    EXPECT_EQ(dos::ParamStr(2), "");
    EXPECT_EQ(dos::ParamStr(-1), "");
  });
}

}  // namespace
