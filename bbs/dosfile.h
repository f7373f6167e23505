// A file the door reads through the host: DOS text mode ("r": CR LF arrives as LF, a
// Ctrl-Z ends the file) or byte for byte ("rb"). End of file is reported once a read has
// met it, as C streams do.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "bbs/fd.h"

namespace bbs {

// The most of one file a door reads or is shown: a larger file counts as one it cannot read, so that no
// service over a file (a line searched for in it, say) runs on for seconds.
inline constexpr uint64_t kMostDoorFileBytes = 8u << 20;

class DosFile {
 public:
  // Nothing for a mode other than reading ("r", "rt", "rb") or a file that will not open, or is not
  // a plain file.
  static std::unique_ptr<DosFile> Open(const std::filesystem::path& path, std::string_view mode);
  // The same over a file already open for reading; takes the descriptor either way.
  static std::unique_ptr<DosFile> Open(UniqueFd fd, std::string_view mode);
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // The next character, or -1 at the end (which also sets AtEnd).
  int ReadChar();
  bool AtEnd() const { return at_end_; }
  // Offset in the file of the next byte.
  int64_t Position() const;

 private:
  DosFile(int fd, bool text) : fd_(fd), text_(text) {}
  int ReadRaw();

  int fd_;
  bool text_;
  bool at_end_ = false;
  bool stopped_ = false;  // Ctrl-Z seen in text mode, or a read error
  int pushback_ = -1;
  int64_t buffer_start_ = 0;
  size_t pos_ = 0, len_ = 0;
  unsigned char buffer_[4096];
};

}  // namespace bbs
