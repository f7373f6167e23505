// DOS file handles of INT 21h 3Ch/40h/3Eh: files created in the current directory.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pc {

class DosFiles {
 public:
  // DOS error codes.
  static constexpr uint16_t kInvalidFunction = 1, kFileNotFound = 2, kPathNotFound = 3,
                            kTooManyOpenFiles = 4, kAccessDenied = 5, kInvalidHandle = 6;
  static constexpr int kFirstHandle = 5, kMaxOpen = 15;

  struct Result {
    bool ok;
    uint16_t value;  // handle or byte count, or the error code when !ok
  };

  explicit DosFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}
  ~DosFiles() { CloseAll(); }
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // name: a DOS file name (code page 437, no path), up to its terminating 0.
  Result Create(const char* name);
  Result Write(uint16_t handle, const void* data, uint16_t count);
  Result Close(uint16_t handle);
  void CloseAll();
  // The host path a DOS name maps to, or empty when the name is not a plain file name.
  std::filesystem::path HostPath(const char* name) const;

 private:
  std::filesystem::path directory_;
  std::array<int, kMaxOpen> fds_{};  // host descriptor + 1 for handle kFirstHandle + i; 0 free
};

}  // namespace pc
