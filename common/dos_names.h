// DOS file names over a host directory: DOS sees names without regard to case, so a DOS
// name finds the host entry that differs from it only in ASCII case.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dosname {

// The entry of dir whose name equals name without regard to ASCII case (an exact match
// first, then the first in byte order), or nothing. "." and ".." name no entry.
std::optional<std::filesystem::path> FindEntryNoCase(const std::filesystem::path& dir, std::string_view name);

// The same for the directory open as dir_fd (O_PATH will do): the entry's name.
std::optional<std::string> FindEntryNoCaseAt(int dir_fd, std::string_view name);

}  // namespace dosname
