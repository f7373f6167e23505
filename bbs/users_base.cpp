#include "bbs/users_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbs/dospath.h"

namespace bbs {

namespace fs = std::filesystem;

namespace {

void AppendLong(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

uint32_t LongAt(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The two checksums of an index entry: which record field each one is of, and where in the entry it lies.
struct IndexField {
  const char* what;
  size_t record_offset, entry_offset;
};
constexpr IndexField kIndexFields[] = {{"name", kUserNameOffset, 0}, {"alias", kUserAliasOffset, 4}};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file of the users base: where it lies, and, when it exists, open for reading.
struct BaseFile {
  fs::path path;
  UniqueFd fd;  // none: there is no such file yet
};

// The file of dir that DOS would take for name (an existing one in whatever case, else name itself), reached
// as the door reaches it: a link is followed while it stays inside dir, and the file it leads to is the one
// read and replaced. Nothing, with the reason in error, for a link that leads elsewhere or to nothing, and
// for what is not a plain file.
std::optional<BaseFile> Locate(const fs::path& dir, const char* name, std::string& error) {
  const auto entry = FindEntryNoCase(dir, name);
  if (!entry) return BaseFile{dir / name, UniqueFd()};
  BaseFile file;
  OpenedFile opened = OpenBelow(dir, entry->filename().string(), &file.path);
  file.fd = std::move(opened.fd);
  switch (opened.failure) {
    case OpenFailure::kNone:
      return file;
    case OpenFailure::kOutside:
      error = entry->string() + " is a link that leads outside the user directory; the door does not follow it either";
      break;
    case OpenFailure::kNotFound:
      error = entry->string() + " is a link that leads to no file";
      break;
    case OpenFailure::kNotAFile:
      error = entry->string() + " is not a plain file";
      break;
    case OpenFailure::kUnreadable:
      error = "cannot open " + entry->string() + " for reading";
      break;
  }
  return std::nullopt;
}

// The whole of an open file.
bool ReadWhole(const BaseFile& file, std::string& bytes, std::string& error) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Errno("cannot read " + file.path.string());
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Gives the new file the old one's mode and, where allowed, owner (the BBS may run as another user than the
// sysop's tool); without an old file, the mode a new file gets by the umask.
void TakeOver(int fd, const fs::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
    [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    return;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

// A new file beside target holding bytes, synced; its path, or nothing with the reason in error.
std::optional<fs::path> WriteBeside(const fs::path& target, std::string_view bytes, std::string& error) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Errno("cannot create a new file beside " + target.string());
    return std::nullopt;
  }
  TakeOver(fd, target);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Errno("cannot write the new " + target.filename().string());
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) {
    error = Errno("cannot sync the new " + target.filename().string());
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = Errno("cannot close the new " + target.filename().string());
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return fs::path(temp);
}

}  // namespace

std::string IndexFor(const std::vector<UserRecord>& records) {
  std::string index;
  index.reserve(records.size() * kIndexEntrySize);
  for (const UserRecord& r : records)
    for (const IndexField& f : kIndexFields) AppendLong(index, NameCrc(RecordText(r, f.record_offset)));
  return index;
}

UsersBase ReadUsersBase(std::string_view records, std::optional<std::string_view> index) {
  UsersBase base;
  base.records.resize(records.size() / kUserRecordSize);
  for (size_t k = 0; k < base.records.size(); ++k)
    std::memcpy(base.records[k].data(), records.data() + k * kUserRecordSize, kUserRecordSize);
  base.torn_tail = records.size() % kUserRecordSize;
  base.index_file = index.has_value();
  if (index) base.index = *index;
  return base;
}

std::optional<UsersBase> LoadUsersBase(const fs::path& dir, std::string& error) {
  std::string records, index;
  const auto records_file = Locate(dir, kUserFileName, error);
  if (!records_file) return std::nullopt;
  if (records_file->fd && !ReadWhole(*records_file, records, error)) return std::nullopt;
  const auto index_file = Locate(dir, kUserIndexName, error);
  if (!index_file) return std::nullopt;
  if (index_file->fd && !ReadWhole(*index_file, index, error)) return std::nullopt;
  UsersBase base = ReadUsersBase(records, index_file->fd ? std::optional<std::string_view>(index) : std::nullopt);
  base.records_file = bool(records_file->fd);
  return base;
}

std::string TornTailText(const UsersBase& base) {
  if (base.torn_tail == 0) return {};
  return std::string(kUserFileName) + " holds " + std::to_string(base.records.size()) + " whole record(s) and " +
         std::to_string(base.torn_tail) + " byte(s) more, not a whole " + std::to_string(kUserRecordSize) +
         "-byte record (one cut short)";
}

std::vector<std::string> IndexProblems(const UsersBase& base) {
  std::vector<std::string> problems;
  const size_t records = base.records.size();
  if (!base.index_file) {
    if (records > 0) problems.push_back("there is no " + std::string(kUserIndexName) + " for the " +
                                        std::to_string(records) + " record(s)");
    return problems;
  }
  if (base.index.size() % kIndexEntrySize != 0)
    problems.push_back(std::string(kUserIndexName) + " is " + std::to_string(base.index.size()) +
                       " bytes, not a whole number of 8-byte entries");
  const size_t entries = base.index.size() / kIndexEntrySize;
  if (entries != records)
    problems.push_back(std::string(kUserIndexName) + " has " + std::to_string(entries) + " entries for " +
                       std::to_string(records) + " record(s)");
  for (size_t k = 0; k < entries && k < records; ++k) {
    for (const IndexField& f : kIndexFields) {
      const uint32_t stored = LongAt(base.index, k * kIndexEntrySize + f.entry_offset);
      const std::string_view text = RecordText(base.records[k], f.record_offset);
      const uint32_t wanted = NameCrc(text);
      if (stored != wanted)
        problems.push_back("entry " + std::to_string(k) + ": " + f.what + " checksum " + Hex(stored) +
                           " is not that of \"" + SysopText(text) + "\" (" + Hex(wanted) + ")");
    }
  }
  return problems;
}

std::string WriteUsersBase(const fs::path& dir, const std::vector<UserRecord>& records) {
  std::string bytes;
  bytes.reserve(records.size() * kUserRecordSize);
  for (const UserRecord& r : records) bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  std::string error;
  const auto records_file = Locate(dir, kUserFileName, error);
  if (!records_file) return error;
  const auto index_file = Locate(dir, kUserIndexName, error);
  if (!index_file) return error;
  const fs::path& records_path = records_file->path;
  const fs::path& index_path = index_file->path;

  const auto new_records = WriteBeside(records_path, bytes, error);
  if (!new_records) return error;
  const auto new_index = WriteBeside(index_path, IndexFor(records), error);
  if (!new_index) {
    ::unlink(new_records->c_str());
    return error;
  }
  if (::rename(new_records->c_str(), records_path.c_str()) != 0) {
    error = Errno("cannot put the new " + records_path.filename().string() + " in place");
    ::unlink(new_records->c_str());
    ::unlink(new_index->c_str());
    return error;
  }
  if (::rename(new_index->c_str(), index_path.c_str()) != 0) {
    error = Errno("cannot put the new " + index_path.filename().string() + " in place") +
            "; the records are new but the index is the old one (\"doorhost users reindex\" rebuilds it)";
    ::unlink(new_index->c_str());
    return error;
  }
  // the names themselves are directory data: sync it so both renames last
  for (const fs::path& at : {records_path.parent_path(), index_path.parent_path()}) {
    if (const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return {};
}

}  // namespace bbs
