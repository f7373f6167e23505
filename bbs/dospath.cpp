#include "bbs/dospath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <system_error>

#include "common/ascii.h"
#include "common/dos_names.h"

namespace bbs {

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit, so a loop ends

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

std::deque<std::string> SplitLinkTarget(std::string_view target) {
  std::deque<std::string> parts;
  size_t i = 0;
  while (i <= target.size()) {
    size_t j = target.find('/', i);
    if (j == std::string_view::npos) j = target.size();
    if (j > i) parts.emplace_back(target.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// What is left of path below dir (an absolute, normal path), when path starts with dir's components.
std::optional<fs::path> Below(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (const fs::path& d : dir) {
    if (d.empty()) continue;  // a trailing separator ("/srv/bbs/", or "." made absolute), which names nothing
    if (p == path.end() || *p != d) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

}  // namespace

const char* Describe(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::kNone: return "opened";
    case OpenFailure::kNotFound: return "not found";
    case OpenFailure::kOutside: return "leads outside the host's directories";
    case OpenFailure::kNotAFile: return "not a plain file";
    case OpenFailure::kUnreadable: return "unreadable";
  }
  return "?";
}

// Where a walk ended: the directories from the mount's root down, and the entry it stopped at.
struct DosFileSystem::Walk {
  OpenFailure failure = OpenFailure::kNone;
  size_t mount = 0;
  std::vector<UniqueFd> dirs;      // dirs[0] the mount's root, then one per name in dir_names
  std::vector<std::string> dir_names;
  UniqueFd entry;                  // O_PATH, when the walk ended at something other than a directory
  std::string entry_name;
  struct stat entry_stat {};
};

DosFileSystem::DosFileSystem(std::vector<DosMount> mounts, std::string current_dir)
    : current_dir_(std::move(current_dir)) {
  for (DosMount& m : mounts) {
    auto parts = Components(m.dos_dir);
    if (!parts) continue;
    std::error_code ec;
    Mount mount{*parts, m.real_dir, fs::absolute(m.real_dir, ec).lexically_normal(), fs::canonical(m.real_dir, ec),
                UniqueFd(open(m.real_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))};
    if (ec) mount.canonical.clear();
    mounts_.push_back(std::move(mount));
  }
  // the deepest mount wins when one lies inside another
  std::stable_sort(mounts_.begin(), mounts_.end(),
                   [](const Mount& a, const Mount& b) { return a.dos_parts.size() > b.dos_parts.size(); });
}

DosFileSystem::Walk DosFileSystem::Follow(std::string_view dos_path) const {
  Walk walk;
  walk.failure = OpenFailure::kNotFound;
  if (dos_path.empty()) return walk;
  std::string path(dos_path);
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (static_cast<unsigned char>(c) < 0x20) return walk;
  }
  std::string absolute;
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  if (has_drive && path.size() >= 3 && path[2] == '\\') {
    absolute = path;
  } else if (has_drive) {
    // "C:NAME" is relative to the current directory of that drive
    if (ascii::Upper(path[0]) != ascii::Upper(current_dir_[0])) return walk;
    absolute = current_dir_ + "\\" + path.substr(2);
  } else if (path[0] == '\\') {
    absolute = current_dir_.substr(0, 2) + path;
  } else {
    absolute = current_dir_ + "\\" + path;
  }
  auto parts = Components(absolute);
  if (!parts) walk.failure = OpenFailure::kOutside;
  if (!parts || parts->empty() || (*parts)[0].size() != 2 || (*parts)[0][1] != ':') return walk;

  std::deque<std::string> rest;
  bool found_mount = false;
  for (size_t m = 0; m < mounts_.size() && !found_mount; ++m) {
    const Mount& mount = mounts_[m];
    if (mount.dos_parts.size() > parts->size() || !mount.fd) continue;
    bool inside = true;
    for (size_t k = 0; k < mount.dos_parts.size() && inside; ++k)
      inside = ascii::EqualNoCase(mount.dos_parts[k], (*parts)[k]);
    if (!inside) continue;
    found_mount = true;
    walk.mount = m;
    rest.assign(parts->begin() + static_cast<std::ptrdiff_t>(mount.dos_parts.size()), parts->end());
  }
  if (!found_mount) {
    walk.failure = OpenFailure::kOutside;
    return walk;
  }

  auto start_at = [&](size_t m) {
    walk.mount = m;
    walk.dirs.clear();
    walk.dir_names.clear();
    walk.dirs.emplace_back(fcntl(mounts_[m].fd.get(), F_DUPFD_CLOEXEC, 0));
  };
  start_at(walk.mount);
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (walk.dirs.size() == 1) {
        walk.failure = OpenFailure::kOutside;
        return walk;
      }
      walk.dirs.pop_back();
      walk.dir_names.pop_back();
      continue;
    }
    const int dir = walk.dirs.back().get();
    auto name = dosname::FindEntryNoCaseAt(dir, part);
    if (!name) return walk;
    UniqueFd entry(openat(dir, name->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!entry || fstat(entry.get(), &st) != 0) return walk;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = readlinkat(entry.get(), "", target, sizeof target);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target || ++links > kMostLinks) return walk;
      const std::string_view link(target, static_cast<size_t>(n));
      std::deque<std::string> more = SplitLinkTarget(link);
      if (link.front() == '/') {
        // an absolute link must point below one of the mounts (the deepest that holds it); what is left
        // of it is walked from that mount's root, so a ".." in it cannot climb out either
        std::optional<size_t> into;
        size_t into_depth = 0;
        fs::path below;
        for (size_t m = 0; m < mounts_.size(); ++m) {
          if (!mounts_[m].fd) continue;
          // a home given through a link (--home /srv/linkhome) is named either way in the links below it
          for (const fs::path& top : {mounts_[m].canonical, mounts_[m].given}) {
            if (top.empty()) continue;
            auto r = Below(fs::path(link), top);
            if (r && (!into || top.native().size() > into_depth)) {
              into = m;
              into_depth = top.native().size();
              below = *r;
            }
          }
        }
        if (!into) {
          walk.failure = OpenFailure::kOutside;
          return walk;
        }
        start_at(*into);
        more = SplitLinkTarget(below.native());
      }
      rest.insert(rest.begin(), more.begin(), more.end());
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      walk.dirs.push_back(std::move(entry));
      walk.dir_names.push_back(*name);
      continue;
    }
    if (!rest.empty()) return walk;  // a file where a directory should be
    walk.entry = std::move(entry);
    walk.entry_name = *name;
    walk.entry_stat = st;
  }
  walk.failure = OpenFailure::kNone;
  return walk;
}

fs::path DosFileSystem::RealPath(const Walk& walk) const {
  fs::path real = mounts_[walk.mount].real_dir;
  for (const std::string& name : walk.dir_names) real /= name;
  if (walk.entry) real /= walk.entry_name;
  return real;
}

std::optional<fs::path> DosFileSystem::Resolve(std::string_view dos_path) const {
  Walk walk = Follow(dos_path);
  if (walk.failure != OpenFailure::kNone) return std::nullopt;
  return RealPath(walk);
}

OpenedFile DosFileSystem::Open(std::string_view dos_path, fs::path* real) const {
  Walk walk = Follow(dos_path);
  if (walk.failure != OpenFailure::kNone) return {UniqueFd(), walk.failure};
  if (!walk.entry || !S_ISREG(walk.entry_stat.st_mode)) return {UniqueFd(), OpenFailure::kNotAFile};
  // Non-blocking only for the open itself; the entry is a plain file, checked again on what was opened.
  UniqueFd fd(openat(walk.dirs.back().get(), walk.entry_name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {UniqueFd(), OpenFailure::kUnreadable};
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || st.st_dev != walk.entry_stat.st_dev || st.st_ino != walk.entry_stat.st_ino ||
      !S_ISREG(st.st_mode))
    return {UniqueFd(), OpenFailure::kNotAFile};
  if (fcntl(fd.get(), F_SETFL, 0) != 0) return {UniqueFd(), OpenFailure::kUnreadable};
  if (real) *real = RealPath(walk);
  return {std::move(fd), OpenFailure::kNone};
}

OpenedFile OpenBelow(const fs::path& dir, std::string_view relative, fs::path* real) {
  std::string dos(relative);
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return DosFileSystem({{"C:", dir}}, "C:").Open(dos, real);
}

}  // namespace bbs
