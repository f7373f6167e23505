#include "bbs/dospath.h"

#include <algorithm>
#include <system_error>

#include "common/dos_names.h"

namespace bbs {

namespace fs = std::filesystem;

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits an absolute DOS path ("C:\\A\\B") into drive letter and components; nothing for
// a malformed one. ".." above the drive's root is malformed.
std::optional<std::vector<std::string>> Components(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // doubled or trailing separators and "." change nothing
    } else if (part == "..") {
      if (parts.size() <= 1) return std::nullopt;  // would leave the drive
      parts.pop_back();
    } else {
      parts.emplace_back(part);
    }
    i = j + 1;
  }
  return parts;
}

}  // namespace

DosFileSystem::DosFileSystem(std::vector<DosMount> mounts, std::string current_dir)
    : mounts_(std::move(mounts)), current_dir_(std::move(current_dir)) {
  // the deepest mount wins when one lies inside another
  std::sort(mounts_.begin(), mounts_.end(),
            [](const DosMount& a, const DosMount& b) { return a.dos_dir.size() > b.dos_dir.size(); });
}

std::optional<fs::path> DosFileSystem::Resolve(std::string_view dos_path) const {
  if (dos_path.empty()) return std::nullopt;
  std::string path(dos_path);
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  std::string absolute;
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  if (has_drive && path.size() >= 3 && path[2] == '\\') {
    absolute = path;
  } else if (has_drive) {
    // "C:NAME" is relative to the current directory of that drive
    if (Upper(path[0]) != Upper(current_dir_[0])) return std::nullopt;
    absolute = current_dir_ + "\\" + path.substr(2);
  } else if (path[0] == '\\') {
    absolute = current_dir_.substr(0, 2) + path;
  } else {
    absolute = current_dir_ + "\\" + path;
  }
  auto parts = Components(absolute);
  if (!parts || parts->empty() || (*parts)[0].size() != 2 || (*parts)[0][1] != ':') return std::nullopt;

  for (const DosMount& mount : mounts_) {
    auto mount_parts = Components(mount.dos_dir);
    if (!mount_parts || mount_parts->size() > parts->size()) continue;
    bool inside = true;
    for (size_t k = 0; k < mount_parts->size() && inside; ++k)
      inside = dosname::EqualNoCase((*mount_parts)[k], (*parts)[k]);
    if (!inside) continue;
    fs::path real = mount.real_dir;
    for (size_t k = mount_parts->size(); k < parts->size(); ++k) {
      auto next = FindEntryNoCase(real, (*parts)[k]);
      if (!next) return std::nullopt;
      real = *next;
    }
    return real;
  }
  return std::nullopt;
}

}  // namespace bbs
