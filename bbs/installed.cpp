#include "bbs/installed.h"

#include <vector>

#include "common/project.h"

namespace bbs {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> Below(const char* relative) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const std::optional<fs::path> prefix = PrefixOf(exe);
  if (!prefix) return std::nullopt;
  return *prefix / relative;
}

}  // namespace

std::optional<fs::path> PrefixOf(const fs::path& exe) {
  const fs::path bin = fs::path(VORTAXIS_BIN_DIR).lexically_normal();
  fs::path dir = exe.parent_path().lexically_normal();
  // the directory's last parts must be the programs' directory, as installed
  std::vector<fs::path> parts(bin.begin(), bin.end());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (dir.filename() != *part) return std::nullopt;
    dir = dir.parent_path();
  }
  if (dir.empty()) return std::nullopt;
  return dir;
}

std::optional<fs::path> InstalledModuleDir() { return Below(VORTAXIS_MODULE_DIR); }
std::optional<fs::path> InstalledDataDir() { return Below(VORTAXIS_DATA_DIR); }

}  // namespace bbs
