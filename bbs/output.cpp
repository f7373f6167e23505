#include "bbs/output.h"

#include <algorithm>

namespace bbs {

namespace {
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kCursorHome = "\x1b[H";
}  // namespace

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
}

void CallerOutput::Consume(size_t n) {
  head_ += std::min(n, Size());
  if (head_ == pending_.size()) {
    pending_.clear();
    head_ = 0;
  } else if (head_ >= 65536 && head_ * 2 >= pending_.size()) {
    pending_.erase(0, head_);
    head_ = 0;
  }
}

void CallerOutput::Drop() {
  pending_.clear();
  head_ = 0;
}

}  // namespace bbs
