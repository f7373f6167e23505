// The scripts and figure programs as a user starts them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string SourceDir() {
  const char* dir = std::getenv("SOURCE_DIR");
  return dir ? dir : "";
}

std::string BuildDir() {
  const char* dir = std::getenv("BUILD_DIR");
  return dir ? dir : "";
}

struct Output {
  int code;
  std::string text;  // standard output and error
};

// Runs a shell command line with no standard input.
Output Shell(const std::string& command) {
  Output result{-1, {}};
  FILE* pipe = popen(("(" + command + ") </dev/null 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.text.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void WriteScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("scripts_test_" + std::string(
        testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// ./run builds in the checkout and starts the program in the directory it was started from,
// where the answer file goes; "klavo -h" is doorhost's help, not a word for the door. The real
// script runs in a copy of the checkout whose set-up, build and programs only say where they ran.
TEST_F(RunScript, BuildsInTheCheckoutAndStartsTheProgramWhereItWasStarted) {
  const fs::path checkout = dir_ / "checkout", elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(checkout);
  fs::copy_file(SourceDir() + "/run", checkout / "run");
  const std::string log = (dir_ / "log").string();
  WriteScript(checkout / "scripts/install-deps", "echo \"install-deps in $(pwd)\" >>" + log + "\n");
  WriteScript(checkout / "scripts/build", "echo \"build $* ($BUILD_TARGETS) in $(pwd)\" >>" + log + "\n");
  WriteScript(checkout / "build/apply/apply", "echo \"apply in $(pwd): $*\" >>" + log + "\n");
  WriteScript(checkout / "build/bbs/doorhost", "echo \"doorhost in $(pwd): $*\" >>" + log + "\n");
  const std::string c = fs::canonical(checkout).string(), e = fs::canonical(elsewhere).string();
  struct Case {
    const char* words;
    std::string log;
  };
  const Case cases[] = {
      {"--frontend headless",
       "install-deps in " + c + "\nbuild build (apply) in " + c + "\napply in " + e + ": --frontend headless\n"},
      {"klavo -h", "install-deps in " + c + "\nbuild build (doorhost klavo_module) in " + c + "\ndoorhost in " + e +
                       ": --help\n"},
      {"klavo --help", "install-deps in " + c + "\nbuild build (doorhost klavo_module) in " + c + "\ndoorhost in " +
                           e + ": --help\n"},
      {"klavo", "install-deps in " + c + "\nbuild build (doorhost klavo_module) in " + c + "\ndoorhost in " + e +
                    ": --home " + c + "/samples/home " + c + "/build/klavo/klavo.so 24 5 BACKDROP.ANS\n"},
  };
  for (const Case& k : cases) {
    fs::remove(log);
    const Output r = Shell("cd " + e + " && ../checkout/run " + k.words);
    EXPECT_EQ(r.code, 0) << k.words << ": " << r.text;
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, k.log) << k.words;
  }
}

// Each script and figure program either helps (exit code 0) or says that an option is unknown
// (exit code 2), and never starts its work on a word it does not know.
TEST(Scripts, HelpOrAnUnknownOption) {
  struct Case {
    std::string command;
    int code;
    const char* says;
  };
  const std::string bench = BuildDir() + "/bench";
  const Case cases[] = {
      {"scripts/build -h", 0, "Usage: scripts/build DIR"},
      {"scripts/build --bogus", 2, "unknown option --bogus"},
      {"scripts/install-deps -h", 0, "Usage: scripts/install-deps"},
      {"scripts/install-deps --bogus", 2, "unknown option --bogus"},
      {"scripts/speed-figure -h", 0, "Usage: scripts/speed-figure"},
      {"scripts/speed-figure --bogus", 2, "unknown option --bogus"},
      {"scripts/speed-figure no/such/apply", 2, "no program no/such/apply"},
      {"scripts/cpu-figure --bogus", 2, "unknown option --bogus"},
      {"scripts/record-runs --bogus", 2, "unknown option --bogus"},
      {"scripts/package -h", 0, "Usage: scripts/package [DIR]"},
      {"scripts/package --bogus", 2, "unknown option --bogus"},
      {"scripts/make-pictures -h", 0, "Usage: scripts/make-pictures"},
      {"scripts/make-pictures --bogus", 2, "unknown option --bogus"},
      {bench + "/apply/viewer_scroll_figure -h", 0, "usage: viewer_scroll_figure"},
      {bench + "/apply/viewer_scroll_figure --bogus", 2, "unknown option --bogus"},
      {bench + "/apply/chip_figure -h", 0, "usage: chip_figure"},
      {bench + "/apply/chip_figure --bogus", 2, "usage: chip_figure"},
      {bench + "/pc/pc_bench -h", 0, "core_percent (per cent of one core)"},
      {bench + "/pc/pc_bench --bogus", 2, "unrecognized command-line flag: --bogus"},
      {bench + "/bbs/doorhost_figure -h", 0, "usage: doorhost_figure"},
      {bench + "/bbs/doorhost_figure --bogus", 2, "usage: doorhost_figure"},
      {bench + "/bbs/telnet_figure -h", 0, "usage: telnet_figure"},
      {bench + "/bbs/telnet_figure --bogus", 2, "unknown option: --bogus"},
  };
  for (const Case& c : cases) {
    const Output r = Shell("cd " + SourceDir() + " && " + c.command);
    EXPECT_EQ(r.code, c.code) << c.command << ": " << r.text;
    EXPECT_NE(r.text.find(c.says), std::string::npos) << c.command << ": " << r.text;
  }
}

// The README's contents lead to its headings (as GitHub names a heading's anchor: lower case, spaces as
// dashes, other punctuation dropped), and every picture and sound it links is in the tree.
TEST(Readme, ItsContentsAndLinkedFilesAreThere) {
  std::ifstream in(SourceDir() + "/README.md");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  std::set<std::string> anchors;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("#")) continue;
    std::string anchor;
    for (const char c : line.substr(line.find(' ') + 1)) {
      if (std::isalnum(static_cast<unsigned char>(c))) anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (c == ' ' || c == '-') anchor += '-';
    }
    anchors.insert(anchor);
  }
  size_t contents = 0;
  for (size_t at = text.find("](#"); at != std::string::npos; at = text.find("](#", at + 1), ++contents) {
    const std::string anchor = text.substr(at + 3, text.find(')', at) - at - 3);
    EXPECT_TRUE(anchors.count(anchor)) << "#" << anchor << " is no heading";
  }
  EXPECT_GE(contents, 10u);
  std::set<std::string> files;
  for (const std::string lead : {"src=\"docs/", "](docs/"})
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
      const size_t from = at + lead.size() - 5;
      files.insert(text.substr(from, text.find_first_of("\")", from) - from));
    }
  for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(SourceDir() + "/" + f)) << f;
  EXPECT_GE(files.size(), 7u);  // six pictures and the tune
}

}  // namespace
