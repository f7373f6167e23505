// "doorhost init" run as the sysop (or the service) runs it, on real files: a home set up from a sample only
// when it is empty, and a failed copy that leaves nothing behind.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// A small sample home: a backdrop, an animation below ENTERS, a link out that is no part of a home.
void WriteSample(const TempDir& dir) {
  dir.Write("sample/BACKDROP.ANS", "BACKDROP\r\n");
  dir.Write("sample/ENTERS/ENTER1.ANS", std::string(3000, 'x'));
  fs::create_symlink("/etc/passwd", dir.path() / "sample/PASSWD");
}

ProcessRun Init(const TempDir& dir, const std::string& home, rlim_t file_limit = 0) {
  return RunProcess({DOORHOST_PATH, "init", "--home", (dir.path() / home).string(), "--from",
                     (dir.path() / "sample").string()},
                    file_limit);
}

// An empty home, or one that is not there yet, becomes a copy of the sample's directories and plain files.
TEST(HomeInit, AnEmptyOrMissingHomeIsSetUpFromTheSample) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "empty home" : "no home yet");
    TempDir dir;
    WriteSample(dir);
    if (exists) fs::create_directory(dir.path() / "home");
    const ProcessRun run = Init(dir, "home");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("is set up from " + (dir.path() / "sample").string() + ": 2 file(s)"));
    EXPECT_EQ(dir.Read("home/BACKDROP.ANS"), "BACKDROP\r\n");
    EXPECT_EQ(dir.Read("home/ENTERS/ENTER1.ANS"), std::string(3000, 'x'));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "home/PASSWD")));
  }
}

// A home with anything in it is the sysop's: nothing is added or replaced, and that is no failure (the
// service runs init before every start).
TEST(HomeInit, AHomeWithAnythingInItIsLeftAsItIs) {
  TempDir dir;
  WriteSample(dir);
  dir.Write("home/BACKDROP.ANS", "MINE");
  const ProcessRun run = Init(dir, "home");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("is not empty: left as it is"));
  EXPECT_EQ(dir.Read("home/BACKDROP.ANS"), "MINE");
  EXPECT_FALSE(fs::exists(dir.path() / "home/ENTERS"));
}

// A copy that fails halfway (here at a file size limit the animation passes) takes back what it made, so
// the home is as it was and the next start tries afresh.
TEST(HomeInit, AFailedCopyLeavesNothingBehind) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "empty home" : "no home yet");
    TempDir dir;
    WriteSample(dir);
    if (exists) fs::create_directory(dir.path() / "home");
    const ProcessRun run = Init(dir, "home", 2048);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("(nothing of it is left)"));
    EXPECT_EQ(fs::exists(dir.path() / "home"), exists);
    if (exists) {
      EXPECT_TRUE(fs::is_empty(dir.path() / "home"));
    }
  }
}

TEST(HomeInit, UsageErrors) {
  struct Case {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option: --bogus"},
      {{"home"}, "not an option: home"},
      {{"--home"}, "missing value for: --home"},
      // the build's doorhost is not installed: it has no sample home of its own
      {{"--home", "x"}, "name the sample home with --from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> argv{DOORHOST_PATH, "init"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessRun run = RunProcess(argv);
    EXPECT_EQ(run.code, 2);
    EXPECT_THAT(run.err, HasSubstr(c.error));
  }
}

}  // namespace
