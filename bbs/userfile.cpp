#include "bbs/userfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bbs/dospath.h"
#include "bbs/log.h"
#include "bbs/user_names.h"

namespace bbs {

namespace {

bool NameIs(const UserRecord& r, size_t offset, std::string_view name) {
  return !name.empty() && SameName(RecordText(r, offset), name);
}

// Only a plain file inside the user directory: opening a FIFO of that name would hold the host before the
// caller sees anything, and a link must not lead the door's record reads elsewhere. No file is no user; any
// other reason is the sysop's to hear.
UniqueFd UserFile(const std::filesystem::path& users_dir) {
  OpenedFile opened = OpenBelow(users_dir, kUserFileName);
  if (opened.failure != OpenFailure::kNone && opened.failure != OpenFailure::kNotFound)
    HostLog("the user file %s in %s: %s; no record is read", kUserFileName, users_dir.c_str(), Describe(opened.failure));
  return std::move(opened.fd);
}

bool ReadRecord(int fd, UserRecord& r, off_t at) {
  size_t done = 0;
  while (done < r.size()) {
    const ssize_t n = ::pread(fd, r.data() + done, r.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  if (index < 0) return std::nullopt;
  UniqueFd file = UserFile(users_dir);
  UserRecord r{};
  if (!file || !ReadRecord(file.get(), r, static_cast<off_t>(index) * static_cast<off_t>(kUserRecordSize)))
    return std::nullopt;
  return r;
}

std::optional<FoundUser> FindUserRecord(const std::filesystem::path& users_dir, std::string_view name) {
  UniqueFd file = UserFile(users_dir);
  if (!file) return std::nullopt;
  FoundUser found{0, {}};
  for (; ReadRecord(file.get(), found.record, static_cast<off_t>(found.index) * static_cast<off_t>(kUserRecordSize));
       ++found.index) {
    const UserRecord& r = found.record;
    if ((GetLong(r, kUserAttributesOffset) & kUserDeleted) == 0 &&
        (NameIs(r, kUserNameOffset, name) || NameIs(r, kUserAliasOffset, name)))
      return found;
  }
  return std::nullopt;
}

void PutText(UserRecord& r, size_t offset, std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), kUserNameSize - 1));
  std::fill_n(r.begin() + static_cast<ptrdiff_t>(offset), kUserNameSize, 0);
  std::copy(text.begin(), text.end(), r.begin() + static_cast<ptrdiff_t>(offset));
}

UserRecord NewUserRecord(std::string_view name) {
  UserRecord r{};
  PutText(r, kUserNameOffset, name);
  PutLong(r, kUserAttributesOffset, kUserAnsi);
  return r;
}

}  // namespace bbs
