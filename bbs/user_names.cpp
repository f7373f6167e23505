#include "bbs/user_names.h"

#include <array>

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

unsigned char UpperCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperCase(static_cast<unsigned char>(a[i])) != UpperCase(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

uint32_t NameCrc(std::string_view name) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : name) crc = kCrcTable[(crc ^ UpperCase(static_cast<unsigned char>(ch))) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace bbs
