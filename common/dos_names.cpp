#include "common/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/ascii.h"

namespace dosname {

namespace fs = std::filesystem;

std::optional<std::string> FindEntryNoCaseAt(int dir_fd, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  const std::string exact(name);
  struct stat st {};
  // an exact entry counts even when it is a link that leads nowhere
  if (fstatat(dir_fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  const int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return std::nullopt;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (const dirent* e = readdir(dir)) {
    const std::string_view entry = e->d_name;
    if (entry != "." && entry != ".." && ascii::EqualNoCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  }
  closedir(dir);
  return best;
}

std::optional<fs::path> FindEntryNoCase(const fs::path& dir, std::string_view name) {
  const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto found = FindEntryNoCaseAt(fd, name);
  close(fd);
  if (!found) return std::nullopt;
  return dir / *found;
}

}  // namespace dosname
