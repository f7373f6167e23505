#include "bbs/userfile.h"

#include <fstream>

#include "bbs/dospath.h"
#include "bbs/user_names.h"

namespace bbs {

namespace {

bool NameIs(const UserRecord& r, size_t offset, std::string_view name) {
  return !name.empty() && SameName(RecordText(r, offset), name);
}

// Only a plain file: opening a FIFO of that name would hold the host before the caller sees anything.
std::optional<std::filesystem::path> UserFile(const std::filesystem::path& users_dir) {
  auto file = FindEntryNoCase(users_dir, kUserFileName);
  std::error_code ec;
  if (!file || !std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
  return file;
}

}  // namespace

uint32_t GetLong(const UserRecord& r, size_t offset) {
  return uint32_t{r[offset]} | uint32_t{r[offset + 1]} << 8 | uint32_t{r[offset + 2]} << 16 |
         uint32_t{r[offset + 3]} << 24;
}

void PutLong(UserRecord& r, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) r[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::optional<UserRecord> ReadUserRecord(const std::filesystem::path& users_dir, int64_t index) {
  auto file = UserFile(users_dir);
  if (!file || index < 0) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(index) * static_cast<std::streamoff>(kUserRecordSize));
  UserRecord r{};
  if (!in.read(reinterpret_cast<char*>(r.data()), static_cast<std::streamsize>(r.size()))) return std::nullopt;
  return r;
}

std::optional<UserRecord> FindUserRecord(const std::filesystem::path& users_dir, std::string_view name) {
  auto file = UserFile(users_dir);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  UserRecord r{};
  while (in.read(reinterpret_cast<char*>(r.data()), static_cast<std::streamsize>(r.size()))) {
    if ((GetLong(r, kUserAttributesOffset) & kUserDeleted) == 0 &&
        (NameIs(r, kUserNameOffset, name) || NameIs(r, kUserAliasOffset, name)))
      return r;
  }
  return std::nullopt;
}

UserRecord NewUserRecord(std::string_view name) {
  UserRecord r{};
  name = name.substr(0, kUserNameSize - 1);
  for (size_t i = 0; i < name.size(); ++i) r[kUserNameOffset + i] = static_cast<unsigned char>(name[i]);
  PutLong(r, kUserAttributesOffset, kUserAnsi);
  return r;
}

}  // namespace bbs
