#include "common/dos_names.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace dosname {

namespace fs = std::filesystem;

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::optional<fs::path> FindEntryNoCase(const fs::path& dir, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  // symlink_status: an exact entry counts even when it is a link that leads nowhere
  if (fs::exists(fs::symlink_status(dir / std::string(name), ec))) return dir / std::string(name);
  std::optional<fs::path> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (EqualNoCase(entry, name) && (!best || entry < best->filename().string())) best = it->path();
  }
  return best;
}

}  // namespace dosname
