// The host's user file USERS.BBS: records of 1500 bytes, index 0 first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "klavo/host/abi.h"

namespace bbs {

// The record's size and the fields a module reads are the module interface's.
inline constexpr size_t kUserRecordSize = ::kUserRecordSize;
inline constexpr size_t kUserNameOffset = 0;     // zero-terminated, 36 bytes
inline constexpr size_t kUserAliasOffset = 36;   // zero-terminated, 36 bytes
inline constexpr size_t kUserNameSize = 36;
inline constexpr size_t kUserFlagsOffset = ::kUserFlagsOffset;            // 32 bits, little-endian
inline constexpr size_t kUserAttributesOffset = ::kUserAttributesOffset;  // 32 bits, little-endian
inline constexpr uint32_t kUserDeleted = kUserAttributeDeleted;  // userAttributes bits
inline constexpr uint32_t kUserAnsi = kUserAttributeAnsi;
inline constexpr const char* kUserFileName = "USERS.BBS";

using UserRecord = std::array<unsigned char, kUserRecordSize>;

// Record index of the user directory's USERS.BBS, or nothing past its end / without file.
std::optional<UserRecord> ReadUserRecord(const std::filesystem::path& users_dir, int64_t index);

struct FoundUser {
  int64_t index;  // from 0
  UserRecord record;
};

// The first record whose name or alias matches without regard to ASCII case and that is not deleted.
std::optional<FoundUser> FindUserRecord(const std::filesystem::path& users_dir, std::string_view name);

// A record for a caller the user file does not hold: the name, no flags, ANSI on.
UserRecord NewUserRecord(std::string_view name);

// A name or alias: its field up to the first zero byte.
inline std::string_view RecordText(const UserRecord& r, size_t offset) {
  const std::string_view field(reinterpret_cast<const char*>(r.data()) + offset, kUserNameSize);
  return field.substr(0, field.find('\0'));
}

// Stores a name or alias in its field: at most 35 characters, the rest of the field zero.
void PutText(UserRecord& r, size_t offset, std::string_view text);

uint32_t GetLong(const UserRecord& r, size_t offset);
void PutLong(UserRecord& r, size_t offset, uint32_t value);

}  // namespace bbs
