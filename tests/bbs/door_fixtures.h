// What the tests of the real host share: fixture homes, a home of the test's own, the host's arguments.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace doortest {

// A file's whole content (empty when it cannot be read).
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fixture home of tests/bbs/fixtures.
inline std::string Fixture(const char* name) { return std::string(FIXTURES_DIR) + "/" + name; }

// The host's arguments for the real module with the door's words, strict about what it keeps.
inline std::vector<std::string> DoorArgs(const std::string& home, const std::vector<std::string>& words,
                                         const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{"--strict", "--home", home};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(KLAVO_MODULE_PATH);
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

// A home directory of the test's own, removed with it.

class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/doorhost-home-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempHome() { std::filesystem::remove_all(path_); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }
  void Link(const std::string& relative, const std::filesystem::path& target) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::filesystem::create_symlink(target, path_ / relative);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace doortest
