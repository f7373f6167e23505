#include "bbs/user_names.h"

#include <array>

#include "common/ascii.h"

namespace bbs {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return ascii::EqualNoCase(a, b); }

uint32_t NameCrc(std::string_view name) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : name) crc = kCrcTable[(crc ^ static_cast<unsigned char>(ascii::Upper(ch))) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace bbs
