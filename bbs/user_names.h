// User names as the host compares them, and the checksum a name has in the user index. The host's one case
// rule, also HostToUpper's, is ASCII's (common/ascii.h): code page 437's accented letters have no case here,
// so "jürgen" and "JüRGEN" are one name, "JÜRGEN" another.
#pragma once
#include <cstdint>
#include <string_view>

namespace bbs {

// The same name without regard to case.
bool SameName(std::string_view a, std::string_view b);

// A name's checksum in the user index: the CRC-32 (reflected polynomial 0xEDB88320, preset all ones) of its
// upper-cased bytes, without the final inversion.
uint32_t NameCrc(std::string_view name);

}  // namespace bbs
