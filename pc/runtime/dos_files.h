// DOS file handles of INT 21h over the host directory that stands for DOS's current
// directory. Names match host entries without regard to case, as on DOS; a file the host
// lets no one write to (no owner write bit, or not writable for this process) is DOS's
// read-only file. Only regular files are opened or created over: a link is not followed
// and a FIFO or device not opened (access denied), so nothing reaches outside the directory
// or waits. Delete and rename act on the entry itself, a link too. Rename replaces an
// existing target atomically (DOS refuses instead), under the name as given and with the
// replaced file's permission bits and owner: the program's safe save depends on it.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pc {

class DosFiles {
 public:
  static constexpr int kFirstHandle = 5, kMaxOpen = 15;

  struct Result {
    bool ok;
    uint16_t value;  // handle or byte count, or the DOS error code when !ok
  };

  explicit DosFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}
  ~DosFiles() { CloseAll(); }
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // name: a DOS file name (code page 437, no path), up to its terminating 0.
  Result Create(const char* name);
  Result Open(const char* name, uint8_t mode);  // 0 read, 1 write, 2 read and write
  Result Read(uint16_t handle, void* data, uint16_t count);
  Result Write(uint16_t handle, const void* data, uint16_t count);
  Result Commit(uint16_t handle);
  Result Close(uint16_t handle);
  Result Delete(const char* name);
  Result Rename(const char* from, const char* to);
  void CloseAll();
  // The host path a DOS name maps to: an existing entry whose name differs only in case,
  // else the name itself in the directory; empty when the name is not a plain file name.
  std::filesystem::path HostPath(const char* name) const;

 private:
  int Descriptor(uint16_t handle) const;  // -1 for a handle that is not open
  uint16_t DiskRefusal() const;          // DOS's write-protected error for a read-only file system, else 0
  Result Opened(const std::filesystem::path& path, int flags);

  std::filesystem::path directory_;
  std::array<int, kMaxOpen> fds_{};  // host descriptor + 1 for handle kFirstHandle + i; 0 free
};

}  // namespace pc
