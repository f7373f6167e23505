// User names as the host compares them: its one case rule (also HostToUpper's) and the checksum a name has in
// the user index.
#pragma once
#include <cstdint>
#include <string_view>

namespace bbs {

// a-z become A-Z; every other code, those above 127 included, stays as it is. Code page 437's accented letters
// have no case here: "jürgen" and "JüRGEN" are one name, "JÜRGEN" another.
unsigned char UpperCase(unsigned char c);

// The same name under UpperCase.
bool SameName(std::string_view a, std::string_view b);

// A name's checksum in the user index: the CRC-32 (reflected polynomial 0xEDB88320, preset all ones) of its
// upper-cased bytes, without the final inversion.
uint32_t NameCrc(std::string_view name);

}  // namespace bbs
