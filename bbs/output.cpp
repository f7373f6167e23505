#include "bbs/output.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace bbs {

namespace {
constexpr size_t kFlushAt = 16384;
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kCursorHome = "\x1b[H";
}

void CallerOutput::Write(std::string_view bytes) {
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && !last_was_cr_) {
      AppendForTerminal(pending_, bytes.substr(start, i - start), charset_);
      pending_ += '\r';
      start = i;
    }
    last_was_cr_ = bytes[i] == '\r';
    if (bytes[i] == kEraseDisplay[static_cast<size_t>(erase_match_)])
      ++erase_match_;
    else
      erase_match_ = bytes[i] == kEraseDisplay[0] ? 1 : 0;
    if (erase_match_ == static_cast<int>(kEraseDisplay.size())) {
      erase_match_ = 0;
      AppendForTerminal(pending_, bytes.substr(start, i + 1 - start), charset_);
      pending_ += kCursorHome;
      start = i + 1;
    }
  }
  AppendForTerminal(pending_, bytes.substr(start), charset_);
  if (pending_.size() >= kFlushAt) Flush();
}

void CallerOutput::Flush() {
  size_t done = 0;
  while (done < pending_.size() && !gone_) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      bytes_sent_ += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      gone_ = true;
    }
  }
  pending_.clear();
}

}  // namespace bbs
