// The users base in the user directory: USERS.BBS (the records, userfile.h) and its index USERSIDX.BBS, which
// door modules search by checksum before they read a record. The index has no header; entry k (8 bytes) belongs
// to record k: the checksum of the record's name, then of its alias, each 32 bits little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/charset.h"
#include "bbs/user_names.h"
#include "bbs/userfile.h"

namespace bbs {

inline constexpr const char* kUserIndexName = "USERSIDX.BBS";
inline constexpr size_t kIndexEntrySize = 8;

// The index for the records, in order.
std::string IndexFor(const std::vector<UserRecord>& records);

struct UsersBase {
  std::vector<UserRecord> records;  // the whole records of USERS.BBS
  size_t torn_tail = 0;             // bytes after them: a record cut short (a damaged or foreign file)
  std::string index;                // the bytes of USERSIDX.BBS
  bool records_file = false;        // USERS.BBS exists
  bool index_file = false;          // USERSIDX.BBS exists
};

// The base the bytes of its files hold: USERS.BBS's (whole records, and a torn tail if any) and USERSIDX.BBS's
// (nothing: there is no index file).
UsersBase ReadUsersBase(std::string_view records, std::optional<std::string_view> index);

// Both files of dir, read by ReadUsersBase; a missing one is empty. Nothing, with the reason in error, when a
// file cannot be read.
std::optional<UsersBase> LoadUsersBase(const std::filesystem::path& dir, std::string& error);

// What a torn tail of USERS.BBS is ("USERS.BBS holds 2 whole record(s) and 700 bytes more, ..."), empty
// without one.
std::string TornTailText(const UsersBase& base);

// Where the index disagrees with the records, one line each (names in the sysop's charset); empty when they
// agree.
std::vector<std::string> IndexProblems(const UsersBase& base);

// Replaces both files of dir with the records and their index. Each is written whole to a new file and
// synced before it takes the old one's name, USERS.BBS first, so a failure leaves the old files as they
// were. Returns the reason of a failure, empty on success.
std::string WriteUsersBase(const std::filesystem::path& dir, const std::vector<UserRecord>& records);

}  // namespace bbs
