#include "bbs/output.h"

#include <algorithm>

namespace bbs {

namespace {
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kCursorHome = "\x1b[H";
constexpr size_t kMostScreenText = 240;

void TrimEnd(std::string& text) { text.erase(text.find_last_not_of(' ') + 1); }
}  // namespace

void CallerOutput::Track(uint8_t byte) {
  if (escape_ == 1) {
    escape_ = byte == '[' ? 2 : 0;
  } else if (escape_ == 2) {
    if (byte >= 0x40 && byte <= 0x7E) escape_ = 0;
  } else if (byte == 0x1B) {
    escape_ = 1;
  } else if (byte == '\n') {
    row_ended_ = true;
  } else if (byte >= 0x20 || byte == '\t') {
    if (screen_text_.size() >= kMostScreenText) return;
    const bool blank = byte == ' ' || byte == '\t';
    if (row_ended_ && blank) return;  // a row's indent, or a row of blanks
    if (row_ended_ && !screen_text_.empty()) {
      TrimEnd(screen_text_);
      screen_text_ += " / ";
    }
    row_ended_ = false;
    AppendForTerminal(screen_text_, std::string_view(byte == '\t' ? " " : reinterpret_cast<const char*>(&byte), 1),
                      Charset::kUtf8);
  }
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
    Track(static_cast<uint8_t>(bytes[i]));
    if (bytes[i] == kEraseDisplay[static_cast<size_t>(erase_match_)])
      ++erase_match_;
    else
      erase_match_ = bytes[i] == kEraseDisplay[0] ? 1 : 0;
    if (erase_match_ == static_cast<int>(kEraseDisplay.size())) {
      erase_match_ = 0;
      AppendForTerminal(pending_, bytes.substr(start, i + 1 - start), charset_);
      pending_ += kCursorHome;
      start = i + 1;
      TrimEnd(screen_text_);
      for (Watched& w : watched_) w.shown = w.shown || screen_text_.find(w.text) != std::string::npos;
      erased_text_ = std::move(screen_text_);
      screen_text_.clear();
      row_ended_ = false;
      ++erases_;
    }
  }
  AppendForTerminal(pending_, bytes.substr(start), charset_);
}

std::vector<std::string> CallerOutput::Shown() const {
  std::vector<std::string> shown;
  for (const Watched& w : watched_)
    if (w.shown || screen_text_.find(w.text) != std::string::npos) shown.push_back(w.text);
  return shown;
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
