// Where an installed doorhost finds what was installed with it. The install prefix is the directory above
// the programs' directory (bin) the executable lies in; a doorhost run from its build tree has none, and
// finds modules and homes only where the sysop names them.
#pragma once
#include <filesystem>
#include <optional>

namespace bbs {

// <prefix>/lib/vortaxis: the door modules.
std::optional<std::filesystem::path> InstalledModuleDir();
// <prefix>/share/vortaxis: the sample home and the other shared files.
std::optional<std::filesystem::path> InstalledDataDir();

// The prefix of an executable at exe (made absolute, links resolved), when it lies in the programs'
// directory below one.
std::optional<std::filesystem::path> PrefixOf(const std::filesystem::path& exe);

}  // namespace bbs
