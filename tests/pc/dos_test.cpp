// DOS services: files in the current directory, interrupt vectors, the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  pc::MachineOptions options;
  options.currentDirectory = dir_;
  Machine m(options, gNull);
  RunProgram(m, [] {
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
  pc::MachineOptions options;
  options.currentDirectory = dir_;
  Machine m(options, gNull);
  RunProgram(m, [] {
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
  pc::MachineOptions options;
  options.currentDirectory = dir_;
  Machine m(options, gNull);
  RunProgram(m, [] {
    const Call c = Dos(0x3C00, 0, 0, "\x8E" "B-APPLY.VTX");  // Ä
    ASSERT_FALSE(c.carry);
    Dos(0x4000, c.ax, 2, "hi");
    dos::Halt(0);  // the file is still open
  });
  EXPECT_EQ(Read("\xC3\x84" "B-APPLY.VTX"), "hi");
}

TEST(DosFiles, DiskFullGivesAShortWriteCount) {
  // Only the real device will do: as root a missing one would be created as a file in /dev.
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full device";
  pc::MachineOptions options;
  options.currentDirectory = "/dev";
  Machine m(options, gNull);
  RunProgram(m, [] {
    const Call c = Dos(0x3C00, 0, 0, "full");
    ASSERT_FALSE(c.carry);
    const Call w = Dos(0x4000, c.ax, 5, "hello");
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, 0);
    Dos(0x3E00, c.ax);
  });
}

void Hook() {}

TEST(DosVectors, SetAndGetInterruptVectors) {
  Machine m({}, gNull);
  RunProgram(m, [] {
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
  pc::MachineOptions options;
  options.args = {"APPLY.EXE", "/#"};
  Machine m(options, gNull);
  RunProgram(m, [] {
    EXPECT_EQ(dos::ParamCount(), 1);
    EXPECT_EQ(dos::ParamStr(0), "APPLY.EXE");
    EXPECT_EQ(dos::ParamStr(1), "/#");
    EXPECT_EQ(dos::ParamStr(2), "");
    EXPECT_EQ(dos::ParamStr(-1), "");
  });
}

}  // namespace
