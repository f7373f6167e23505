// DOS-style paths over the host's directories: drive and backslashes, names matched without regard to
// case, and nothing reachable outside the mounted directories. Links are followed while they stay inside
// them: a relative link may not climb above its directory's mount, an absolute one must point into a mount.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/fd.h"
#include "common/dos_names.h"

namespace bbs {

struct DosMount {
  std::string dos_dir;             // e.g. "C:\\PB", no trailing backslash
  std::filesystem::path real_dir;  // the directory it stands for
};

// Why a file could not be opened.
enum class OpenFailure { kNone, kNotFound, kOutside, kNotAFile, kUnreadable };
const char* Describe(OpenFailure failure);

// A file opened for reading, or why not.
struct OpenedFile {
  UniqueFd fd;
  OpenFailure failure = OpenFailure::kNone;
};

class DosFileSystem {
 public:
  // current_dir: the DOS directory relative paths start from (one of the mounts).
  DosFileSystem(std::vector<DosMount> mounts, std::string current_dir);

  // Where an existing file or directory the DOS path names lies (below its mount, links resolved), or
  // nothing when it is missing, malformed, or outside the mounts.
  std::optional<std::filesystem::path> Resolve(std::string_view dos_path) const;

  // The plain file the DOS path names, open for reading; real, when given, gets where it lies (below its
  // mount, with no link in the part below it).
  OpenedFile Open(std::string_view dos_path, std::filesystem::path* real = nullptr) const;

 private:
  struct Mount {
    std::vector<std::string> dos_parts;  // drive and directories, as Components gives them
    std::filesystem::path real_dir;
    // what an absolute link must lie below: the directory as given (made absolute) or as resolved
    std::filesystem::path given, canonical;
    UniqueFd fd;                      // the directory itself
  };
  struct Walk;
  Walk Follow(std::string_view dos_path) const;
  std::filesystem::path RealPath(const Walk& walk) const;

  std::vector<Mount> mounts_;
  std::string current_dir_;
};

// The plain file at relative (Linux separators) below dir, open for reading, reached as DOS paths are: links
// followed while they stay inside dir. real, when given, gets where the file lies.
OpenedFile OpenBelow(const std::filesystem::path& dir, std::string_view relative, std::filesystem::path* real = nullptr);

using dosname::FindEntryNoCase;

}  // namespace bbs
