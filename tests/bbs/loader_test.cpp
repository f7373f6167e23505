// The module loader on its own: what it takes as a door module and what it refuses, and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bbs/loader.h"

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

}  // namespace
