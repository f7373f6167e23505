#include "bbs/home_init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/fd.h"
#include "bbs/installed.h"

namespace bbs {

const char* const kInitUsage =
    "usage: doorhost init [--home DIR] [--from SAMPLE]\n"
    "Sets up the door's home DIR (default: the current directory; made when missing) as a copy of the sample\n"
    "home SAMPLE (default: the one installed with doorhost), only when DIR is empty: a home with anything in\n"
    "it is left as it is.\n"
    "  -h, --help  this text\n";

namespace {

namespace fs = std::filesystem;

int Say(int code, const std::string& message) {
  std::fprintf(code == 0 ? stdout : stderr, "doorhost init: %s\n", message.c_str());
  return code;
}

// Copies what is below from into to, directories and plain files alone; each file is made anew (never one
// that is there, never through a link). made gets what was made, in order; the reason of a failure, else "".
std::string CopyTree(const fs::path& from, const fs::path& to, std::vector<fs::path>& made, size_t& files) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path source = it->path(), target = to / source.filename();
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      if (mkdir(target.c_str(), 0755) != 0) return target.string() + ": " + std::strerror(errno);
      made.push_back(target);
      if (std::string why = CopyTree(source, target, made, files); !why.empty()) return why;
    } else if (fs::is_regular_file(status)) {
      UniqueFd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!in) return source.string() + ": " + std::strerror(errno);
      UniqueFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (!out) return target.string() + ": " + std::strerror(errno);
      made.push_back(target);
      char buffer[65536];
      for (ssize_t n; (n = read(in.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return source.string() + ": " + std::strerror(errno);
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = write(out.get(), buffer + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return target.string() + ": " + std::strerror(errno);
          done += w;
        }
      }
      if (close(out.Release()) != 0) return target.string() + ": " + std::strerror(errno);
      ++files;
    }
    // a link or anything else in the sample is not the door's: it stays behind
  }
  if (ec) return from.string() + ": " + ec.message();
  return "";
}

}  // namespace

int RunHomeInit(int argc, const char* const* argv) {
  fs::path home = ".";
  std::optional<fs::path> from;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help") {
      std::fputs(kInitUsage, stdout);
      return 0;
    }
    if (word != "--home" && word != "--from") {
      std::fprintf(stderr, "doorhost init: %s: %s\n%s", word.starts_with("-") ? "unknown option" : "not an option",
                   argv[i], kInitUsage);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "doorhost init: missing value for: %s\n%s", argv[i], kInitUsage);
      return 2;
    }
    (word == "--home" ? home : from.emplace()) = argv[++i];
  }
  if (!from) {
    const std::optional<fs::path> data = InstalledDataDir();
    if (!data) return Say(2, "this doorhost is not an installed one: name the sample home with --from");
    from = *data / "home";
  }
  std::error_code ec;
  if (!fs::is_directory(*from, ec)) return Say(1, "no sample home " + from->string());
  bool made_home = false;
  if (mkdir(home.c_str(), 0755) == 0) {
    made_home = true;
  } else if (errno != EEXIST) {
    return Say(1, "cannot make the home " + home.string() + ": " + std::strerror(errno));
  }
  if (!fs::is_directory(home, ec)) return Say(1, "the home " + home.string() + " is not a directory");
  if (!fs::is_empty(home, ec) || ec) {
    if (ec) return Say(1, "cannot read the home " + home.string() + ": " + ec.message());
    return Say(0, "the home " + home.string() + " is not empty: left as it is");
  }
  std::vector<fs::path> made;
  size_t files = 0;
  if (const std::string why = CopyTree(*from, home, made, files); !why.empty()) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);
    if (made_home) fs::remove(home, ec);
    return Say(1, "cannot set up the home " + home.string() + ": " + why + " (nothing of it is left)");
  }
  return Say(0, "the home " + home.string() + " is set up from " + from->string() + ": " + std::to_string(files) +
                    " file(s)");
}

}  // namespace bbs
