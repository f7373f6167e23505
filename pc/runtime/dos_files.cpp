#include "pc/runtime/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/cp437.h"
#include "common/dos_names.h"
#include "pc/dos.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNameLength = 12;  // 8.3

uint16_t ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EROFS: return dos::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::kDiskFull;
    case EXDEV: return dos::kNotSameDevice;
    case EIO: return dos::kGeneralFailure;
    default: return dos::kAccessDenied;
  }
}

DosFiles::Result Failed(uint16_t code) { return {false, code}; }
DosFiles::Result FromErrno() { return Failed(ErrorFromErrno(errno)); }

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// An entry that is there but no regular file: a link (it could lead out of the directory), a
// FIFO or a device (an open could wait on it for ever), a directory. DOS sees none of them as a
// file it may open.
bool NoFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// 0 when a write to path may go ahead (or there is no such file), else why not: a file
// without its owner's write bit is DOS's read-only file, even for root. A link is judged as
// the entry it is: a rename or delete replaces or removes it, never what it leads to.
uint16_t WriteRefusal(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
  if ((st.st_mode & S_IWUSR) == 0) return dos::kAccessDenied;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return ErrorFromErrno(errno);
  return 0;
}

// The file that replaces another takes over its permission bits, and its owner and group as
// far as this process may set them, so a file kept private stays private.
void TakeOver(const fs::path& replaced, const fs::path& replacement) {
  struct stat old {};
  if (::lstat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  const int fd = ::open(replacement.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The owner first: a change of owner may clear mode bits. The owner, or the group too, may
    // not be this process's to give; the file then keeps what it may.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    [[maybe_unused]] const int mode = ::fchmod(fd, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
  }
  ::close(fd);
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

fs::path DosFiles::HostPath(const char* name) const {
  if (name == nullptr) return {};
  std::string bytes;
  for (size_t i = 0; name[i] != 0; ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    if (i >= kMaxNameLength || (c != '.' && !dos::IsNameCharacter(c))) return {};
    bytes.push_back(name[i]);
  }
  if (bytes.empty() || bytes == "." || bytes == "..") return {};
  const std::string host = cp437::ToUtf8(bytes);
  return dosname::FindEntryNoCase(directory_, host).value_or(directory_ / host);
}

int DosFiles::Descriptor(uint16_t handle) const {
  const size_t slot = static_cast<size_t>(handle) - kFirstHandle;
  if (handle < kFirstHandle || slot >= fds_.size() || fds_[slot] == 0) return -1;
  return fds_[slot] - 1;
}

DosFiles::Result DosFiles::Opened(const fs::path& path, int flags) {
  size_t slot = 0;
  while (slot < fds_.size() && fds_[slot] != 0) ++slot;
  if (slot == fds_.size()) return Failed(dos::kTooManyOpenFiles);
  if (NoFile(path)) return Failed(dos::kAccessDenied);
  // Again as the open sees it, in case the entry changed since: no link is followed, nothing
  // waited on, and only a regular file is kept.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return FromErrno();  // a link (ELOOP), a FIFO no one reads (ENXIO): access denied
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {  // blocking again
    ::close(fd);
    return Failed(dos::kAccessDenied);
  }
  fds_[slot] = fd + 1;
  return {true, static_cast<uint16_t>(kFirstHandle + slot)};
}

// A write-protected disk refuses every change before anything on it is looked at.
uint16_t DosFiles::DiskRefusal() const {
  struct statvfs disk {};
  return ::statvfs(directory_.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) ? dos::kWriteProtected : 0;
}

DosFiles::Result DosFiles::Create(const char* name) {
  const fs::path path = HostPath(name);
  if (path.empty()) return Failed(dos::kPathNotFound);
  if (const uint16_t refused = DiskRefusal()) return Failed(refused);
  if (const uint16_t refused = WriteRefusal(path)) return Failed(refused);
  return Opened(path, O_WRONLY | O_CREAT | O_TRUNC);
}

DosFiles::Result DosFiles::Open(const char* name, uint8_t mode) {
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const uint8_t access = mode & 0x07;  // the sharing bits above do not matter here
  if (access > 2) return Failed(dos::kInvalidAccessCode);
  const fs::path path = HostPath(name);
  if (path.empty()) return Failed(dos::kPathNotFound);
  if (!Exists(path)) return Failed(dos::kFileNotFound);
  if (access != 0) {
    if (const uint16_t refused = DiskRefusal()) return Failed(refused);
    if (const uint16_t refused = WriteRefusal(path)) return Failed(refused);
  }
  return Opened(path, kFlags[access]);
}

DosFiles::Result DosFiles::Read(uint16_t handle, void* data, uint16_t count) {
  const int fd = Descriptor(handle);
  if (fd < 0) return Failed(dos::kInvalidHandle);
  if (count == 0) return {true, 0};
  if (data == nullptr) return Failed(dos::kAccessDenied);
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0) return FromErrno();
    if (n <= 0) break;  // the end of the file: DOS reports the short count
    done += static_cast<size_t>(n);
  }
  return {true, static_cast<uint16_t>(done)};
}

DosFiles::Result DosFiles::Write(uint16_t handle, const void* data, uint16_t count) {
  const int fd = Descriptor(handle);
  if (fd < 0) return Failed(dos::kInvalidHandle);
  if (count == 0) return {true, 0};
  if (data == nullptr) return Failed(dos::kAccessDenied);
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // disk full or a failing device: DOS reports the short count
    done += static_cast<size_t>(n);
  }
  return {true, static_cast<uint16_t>(done)};
}

DosFiles::Result DosFiles::Commit(uint16_t handle) {
  const int fd = Descriptor(handle);
  if (fd < 0) return Failed(dos::kInvalidHandle);
  return ::fsync(fd) == 0 ? Result{true, 0} : FromErrno();
}

DosFiles::Result DosFiles::Close(uint16_t handle) {
  const int fd = Descriptor(handle);
  if (fd < 0) return Failed(dos::kInvalidHandle);
  fds_[static_cast<size_t>(handle) - kFirstHandle] = 0;
  return ::close(fd) == 0 ? Result{true, 0} : FromErrno();
}

DosFiles::Result DosFiles::Delete(const char* name) {
  const fs::path path = HostPath(name);
  if (path.empty()) return Failed(dos::kPathNotFound);
  if (!Exists(path)) return Failed(dos::kFileNotFound);
  if (const uint16_t refused = DiskRefusal()) return Failed(refused);
  if (const uint16_t refused = WriteRefusal(path)) return Failed(refused);
  return ::unlink(path.c_str()) == 0 ? Result{true, 0} : FromErrno();
}

// The new entry bears the name as given. An entry it replaces that has the name in another
// case goes only once the new one stands, so the file is never missing; where the file system
// itself ignores case the two names are one entry, which the rename has replaced already.
DosFiles::Result DosFiles::Rename(const char* from, const char* to) {
  const fs::path source = HostPath(from);
  const fs::path existing = HostPath(to);
  if (source.empty() || existing.empty()) return Failed(dos::kPathNotFound);
  if (!Exists(source)) return Failed(dos::kFileNotFound);
  if (const uint16_t refused = DiskRefusal()) return Failed(refused);
  const fs::path target = directory_ / cp437::ToUtf8(to);
  const bool replaces = existing != source && Exists(existing);
  if (replaces) {
    if (const uint16_t refused = WriteRefusal(existing)) return Failed(refused);
    TakeOver(existing, source);
  }
  struct stat moved {};
  const bool movedKnown = ::lstat(source.c_str(), &moved) == 0;
  if (::rename(source.c_str(), target.c_str()) != 0) return FromErrno();
  if (replaces && existing != target) {
    struct stat left {};
    if (::lstat(existing.c_str(), &left) == 0 && movedKnown && !SameEntry(left, moved)) ::unlink(existing.c_str());
  }
  // The new name reaches the disk too. The rename has happened whatever this says, so a
  // failure here is no failure of the call.
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {true, 0};
}

void DosFiles::CloseAll() {
  for (int& fd : fds_) {
    if (fd != 0) ::close(fd - 1);
    fd = 0;
  }
}

}  // namespace pc
