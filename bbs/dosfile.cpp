#include "bbs/dosfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace bbs {

namespace {

// Which modes read as DOS text; nothing for a mode that is not for reading.
std::optional<bool> TextMode(std::string_view mode) {
  if (mode == "r" || mode == "rt") return true;
  if (mode == "rb") return false;
  return std::nullopt;
}

}  // namespace

std::unique_ptr<DosFile> DosFile::Open(const std::filesystem::path& path, std::string_view mode) {
  if (!TextMode(mode)) return nullptr;
  // Non-blocking only for the open itself: a FIFO in the door's directories would otherwise hold the open
  // (and the caller) until someone writes to it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd || ::fcntl(fd.get(), F_SETFL, 0) != 0) return nullptr;
  return Open(std::move(fd), mode);
}

std::unique_ptr<DosFile> DosFile::Open(UniqueFd fd, std::string_view mode) {
  const auto text = TextMode(mode);
  struct stat st {};
  if (!text || !fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::unique_ptr<DosFile>(new DosFile(fd.Release(), *text));
}

DosFile::~DosFile() { ::close(fd_); }

int DosFile::ReadRaw() {
  if (pushback_ >= 0) {
    const int b = pushback_;
    pushback_ = -1;
    return b;
  }
  if (pos_ == len_) {
    if (stopped_) return -1;
    buffer_start_ += static_cast<int64_t>(len_);
    pos_ = len_ = 0;
    ssize_t n;
    do n = ::read(fd_, buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      stopped_ = true;
      return -1;
    }
    len_ = static_cast<size_t>(n);
  }
  return buffer_[pos_++];
}

int DosFile::ReadChar() {
  int c = stopped_ && pushback_ < 0 && pos_ == len_ ? -1 : ReadRaw();
  if (text_ && c == 0x1A) {
    stopped_ = true;
    pos_ = len_;
    pushback_ = -1;
    c = -1;
  } else if (text_ && c == '\r') {
    const int next = ReadRaw();
    if (next == '\n')
      c = '\n';
    else if (next >= 0)
      pushback_ = next;
  }
  if (c < 0) at_end_ = true;
  return c;
}

int64_t DosFile::Position() const {
  return buffer_start_ + static_cast<int64_t>(pos_) - (pushback_ >= 0 ? 1 : 0);
}

}  // namespace bbs
