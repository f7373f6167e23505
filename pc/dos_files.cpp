#include "pc/dos_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/cp437.h"

namespace pc {
namespace {

constexpr size_t kMaxNameLength = 12;  // 8.3

// Characters DOS refuses in a file name (besides control codes).
bool Forbidden(uint8_t c) { return c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr; }

uint16_t ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return DosFiles::kPathNotFound;
    case EMFILE:
    case ENFILE: return DosFiles::kTooManyOpenFiles;
    default: return DosFiles::kAccessDenied;
  }
}

}  // namespace

std::filesystem::path DosFiles::HostPath(const char* name) const {
  if (name == nullptr) return {};
  std::string bytes;
  for (size_t i = 0; name[i] != 0; ++i) {
    if (i >= kMaxNameLength || Forbidden(static_cast<uint8_t>(name[i]))) return {};
    bytes.push_back(name[i]);
  }
  if (bytes.empty() || bytes == "." || bytes == "..") return {};
  return directory_ / cp437::ToUtf8(bytes);
}

DosFiles::Result DosFiles::Create(const char* name) {
  const std::filesystem::path path = HostPath(name);
  if (path.empty()) return {false, kPathNotFound};
  size_t slot = 0;
  while (slot < fds_.size() && fds_[slot] != 0) ++slot;
  if (slot == fds_.size()) return {false, kTooManyOpenFiles};
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {false, ErrorFromErrno(errno)};
  fds_[slot] = fd + 1;
  return {true, static_cast<uint16_t>(kFirstHandle + slot)};
}

DosFiles::Result DosFiles::Write(uint16_t handle, const void* data, uint16_t count) {
  const size_t slot = static_cast<size_t>(handle) - kFirstHandle;
  if (handle < kFirstHandle || slot >= fds_.size() || fds_[slot] == 0) return {false, kInvalidHandle};
  if (count == 0) return {true, 0};
  if (data == nullptr) return {false, kAccessDenied};
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fds_[slot] - 1, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // disk full or a failing device: DOS reports the short count
    done += static_cast<size_t>(n);
  }
  return {true, static_cast<uint16_t>(done)};
}

DosFiles::Result DosFiles::Close(uint16_t handle) {
  const size_t slot = static_cast<size_t>(handle) - kFirstHandle;
  if (handle < kFirstHandle || slot >= fds_.size() || fds_[slot] == 0) return {false, kInvalidHandle};
  const int rc = ::close(fds_[slot] - 1);
  fds_[slot] = 0;
  return rc == 0 ? Result{true, 0} : Result{false, kAccessDenied};
}

void DosFiles::CloseAll() {
  for (int& fd : fds_) {
    if (fd != 0) ::close(fd - 1);
    fd = 0;
  }
}

}  // namespace pc
