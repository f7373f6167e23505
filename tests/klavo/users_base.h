// A users base for the recording host: the user index with zlib's CRC-32 checksums (not the unit's), the
// records behind it, and the user directory in the host's settings.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"

inline const std::string UsersDir = "C:\\PB\\USERS";
inline const std::string IndexPath = UsersDir + "\\usersidx.bbs";

// The checksum the index holds: the standard CRC-32 of the ASCII-upper-cased text, inverted.
inline uint32_t IndexCrc(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const auto* bytes = reinterpret_cast<const Bytef*>(upper.data());
  return ~static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(upper.size())));
}

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

struct User {
  std::string name, alias;
  bool deleted = false;
};

// Index and records of users, in order, in the host's user directory.
inline void PutUsersBase(HostContext& h, const std::vector<User>& users) {
  std::string index;
  h.userRecords.clear();
  for (const User& u : users) {
    index += Le32(IndexCrc(u.name)) + Le32(IndexCrc(u.alias));
    std::array<unsigned char, kUserRecordSize> r{};
    std::memcpy(r.data(), u.name.data(), std::min<std::size_t>(u.name.size(), 35));
    std::memcpy(r.data() + 36, u.alias.data(), std::min<std::size_t>(u.alias.size(), 35));
    r[kUserAttributesOffset] = u.deleted ? 0x03 : 0x02;
    h.userRecords.push_back(r);
  }
  h.files[IndexPath] = index;
}

inline void SetUsersDir(HostContext& h, const std::string& dir) {
  std::memset(h.settings, 0, sizeof h.settings);
  std::memcpy(h.settings + kSettingsUserDirOffset, dir.c_str(), dir.size() + 1);
}
