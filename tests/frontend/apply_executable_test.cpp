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

Output RunApply(const std::string& args) {
  const std::string command = ApplyPath() + " " + args + " 2>/dev/null";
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

TEST_F(ApplyExecutable, HelpAndBadOptions) {
  EXPECT_EQ(RunApply("--help").code, 0);
  EXPECT_EQ(RunApply("--no-such-option").code, 2);
}

}  // namespace
