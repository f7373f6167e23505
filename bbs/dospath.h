// DOS-style paths over the host's directories: drive and backslashes, names matched
// without regard to case, and nothing reachable outside the mounted directories.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_names.h"

namespace bbs {

struct DosMount {
  std::string dos_dir;             // e.g. "C:\\PB", no trailing backslash
  std::filesystem::path real_dir;  // the directory it stands for
};

class DosFileSystem {
 public:
  // current_dir: the DOS directory relative paths start from (one of the mounts).
  DosFileSystem(std::vector<DosMount> mounts, std::string current_dir);

  // The real path of an existing file or directory, or nothing when the DOS path does not
  // name one inside a mount (missing, malformed, or escaping with "..").
  std::optional<std::filesystem::path> Resolve(std::string_view dos_path) const;

 private:
  std::vector<DosMount> mounts_;
  std::string current_dir_;
};

using dosname::FindEntryNoCase;

}  // namespace bbs
