// The module loader on its own: what it takes as a door module and what it refuses, and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "bbs/installed.h"
#include "bbs/loader.h"
#include "temp_dir.h"

namespace {

using testing::HasSubstr;

TEST(LoadModule, TakesADoorModuleOfThisVersion) {
  for (const char* path : {KLAVO_MODULE_PATH, FAKE_LEAKY_PATH}) {
    SCOPED_TRACE(path);
    bbs::ModuleLoad load = bbs::LoadModule(path);
    ASSERT_TRUE(load.module) << load.error;
    EXPECT_EQ(load.error, "");
    ModuleHeaderRecord& header = load.module->header();
    EXPECT_EQ(header.version, kModuleVersion);
    EXPECT_TRUE(ModuleHeaderSignatureOk(&header));
    EXPECT_NE(header.moduleEntry, nullptr);
  }
}

TEST(LoadModule, RefusesWhatIsNotOneAndSaysWhy) {
  struct Case {
    std::string path, message;
  } cases[] = {
      {FIXTURES_DIR "/pingpong/BACKDROP.ANS", "cannot load " FIXTURES_DIR "/pingpong/BACKDROP.ANS as a door module: "},
      {"/nonexistent/klavo.so", "cannot load /nonexistent/klavo.so as a door module: "},
      // a bare name is a file here, not the system's library of that name
      {"libm.so.6", "cannot load libm.so.6 as a door module: "},
      {FAKE_NO_HEADER_PATH, " is not a door module: it has no ModuleHeader"},
      {FAKE_SHORT_HEADER_PATH, " is not a door module: its ModuleHeader is not a whole header"},
      {FAKE_NO_MARK_PATH, " is not a door module: its header lacks the \"PB\" mark"},
      {FAKE_OLD_VERSION_PATH, " is built for interface version 200; this host runs version 210"},
      {FAKE_NO_ENTRY_PATH, " is not a door module: its header is incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const bbs::ModuleLoad load = bbs::LoadModule(c.path);
    EXPECT_FALSE(load.module);
    EXPECT_THAT(load.error, HasSubstr(c.message));
    EXPECT_THAT(load.error, HasSubstr(c.path));
  }
}

// A bare name is a file here when there is one, else an installed module of that name (with ".so" or not);
// a name with a directory in it is that path.
TEST(ModuleFile, ABareNameIsHereElseInstalled) {
  TempDir dir;
  dir.Write("here/mine.so", "");
  dir.Write("modules/mine.so", "");
  dir.Write("modules/klavo.so", "");
  const std::filesystem::path modules = dir.path() / "modules";
  const std::string installed = (modules / "klavo.so").string();
  ASSERT_EQ(chdir((dir.path() / "here").c_str()), 0);
  struct Case {
    std::string name;
    bool installed;
    std::string file;
  } cases[] = {
      {"mine.so", true, "./mine.so"},  // here first, though one is installed
      {"klavo.so", true, installed},
      {"klavo", true, installed},
      {"missing.so", true, "./missing.so"},
      {"klavo.so", false, "./klavo.so"},  // not installed: from the build tree, only where the sysop says
      {"sub/klavo.so", true, "sub/klavo.so"},
      {"/abs/klavo.so", true, "/abs/klavo.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.installed ? " (installed)" : ""));
    EXPECT_EQ(bbs::ModuleFile(c.name, c.installed ? std::optional(modules) : std::nullopt), c.file);
  }
}

// The prefix is above the programs' directory the executable lies in; a build tree has none.
TEST(ModuleFile, ThePrefixIsAboveTheProgramsDirectory) {
  struct Case {
    const char* exe;
    std::optional<std::filesystem::path> prefix;
  } cases[] = {
      {"/usr/bin/doorhost", "/usr"},
      {"/opt/vtx/bin/doorhost", "/opt/vtx"},
      {"/bin/doorhost", "/"},
      {"/home/sysop/vortaxis/build/bbs/doorhost", std::nullopt},
      {"/srv/binaries/doorhost", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(bbs::PrefixOf(c.exe), c.prefix);
  }
}

}  // namespace
