// The apply executable as a user starts it: the launcher's command line around the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ApplyPath() {
  const char* build = std::getenv("BUILD_DIR");
  return build ? std::string(build) + "/apply/apply" : "";
}

struct Output {
  int code;
  std::string out;
};

// Runs apply with args (and env before it, as a shell takes it); the output is its standard
// output, or with errors its standard error alone.
Output RunApply(const std::string& args, const std::string& env = "", bool errors = false) {
  const std::string command =
      env + " " + ApplyPath() + " " + args + " </dev/null" + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  Output result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ApplyExecutable : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ApplyPath())) GTEST_SKIP() << "apply is not built";
  }
};

TEST_F(ApplyExecutable, EscAtTheMenuLeavesTheClosingScreenAboveTheCursor) {
  const auto script = std::filesystem::temp_directory_path() / ("apply_exit_" + std::to_string(getpid()) + ".txt");
  std::ofstream(script) << "wait 6s\npress Esc\n";
  const Output r = RunApply("--frontend headless --script " + script.string());
  std::filesystem::remove(script);
  EXPECT_EQ(r.code, 0);
  // The closing screen's 15 rows; the shell goes on in row 16, where the cursor stands.
  size_t lines = 0;
  for (const char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 15u) << r.out;
}

// The key script the README shows runs as a reader copies it: through both screens, a saved form and EXiT.
TEST_F(ApplyExecutable, TheReadmesKeyScriptRunsAsCopied) {
  const char* source = std::getenv("SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream readme(std::string(source) + "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t start = all.find("```\nwait ");
  ASSERT_NE(start, std::string::npos) << "the README shows no key script";
  const size_t end = all.find("```", start + 4);
  const auto dir = std::filesystem::temp_directory_path() / ("apply_readme_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "demo.txt") << all.substr(start + 4, end - start - 4);
  const Output r = RunApply("--frontend headless --script demo.txt", "cd " + dir.string() + " &&");
  std::ifstream answers(dir / "He-APPLY.VTX", std::ios::binary);
  std::stringstream saved;
  saved << answers.rdbuf();
  const bool shot = std::filesystem::exists(dir / "menu.png");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.code, 0);  // EXiT, not a Ctrl-Break or the time limit
  EXPECT_TRUE(shot);
  EXPECT_EQ(saved.str().substr(0, 7), "Hello\r\n");
}

TEST_F(ApplyExecutable, HelpAndBadOptions) {
  EXPECT_EQ(RunApply("--help").code, 0);
  EXPECT_EQ(RunApply("--no-such-option").code, 2);
}

// A display nobody can reach leaves SDL with a video driver that shows nothing: that is no
// window. Asked for, it is an error; chosen by default, the run goes on without one.
TEST_F(ApplyExecutable, AVideoDriverThatShowsNothingIsNoWindow) {
  // libdbus, which SDL's video brings along, keeps a block for the process's lifetime that
  // leak checking (in the sanitizer build) cannot see an owner for.
  const auto suppressions = std::filesystem::temp_directory_path() / ("apply_lsan_" + std::to_string(getpid()));
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  const std::string noDisplay = "env -u WAYLAND_DISPLAY DISPLAY=:99 SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions=" +
                                suppressions.string();
  for (const std::string& env : {noDisplay, noDisplay + " SDL_VIDEODRIVER=offscreen", noDisplay + " SDL_VIDEODRIVER=dummy"}) {
    const Output r = RunApply("--frontend window --max-seconds 1", env, true);
    EXPECT_EQ(r.code, 1) << env << ": " << r.out;
    EXPECT_NE(r.out.find("apply: cannot open the window: SDL's video driver here is '"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("which shows nothing"), std::string::npos) << r.out;
  }
  const Output fallback = RunApply("--max-seconds 1", noDisplay, true);
  EXPECT_NE(fallback.out.find("running headless"), std::string::npos) << fallback.out;
  EXPECT_EQ(fallback.code, 255) << fallback.out;  // ended by the limit, through the end path
  std::filesystem::remove(suppressions);
}

}  // namespace
