// The local terminal the caller sits at: raw mode for as long as the door runs (restored
// on every way out, signals included), and the keys it sends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace bbs {

// Puts fd (when it is a terminal) into raw mode and installs the handlers that restore it.
// SIGHUP, SIGTERM, SIGINT and SIGQUIT mark the caller as gone so the door can leave through
// its own end steps; a second such signal restores the terminal and ends the process.
void EnterRawMode(int fd);
// Safe to call more than once, and when raw mode was never entered.
void RestoreTerminal();

// Set by the signals above.
bool CallerGoneBySignal();

// Keys from the caller. Poll never waits for a key, but when it finds nothing time and
// again with no other door activity in between, it starts to wait a little (growing up to
// a few milliseconds) so that a door that spins on it leaves the processor alone.
class KeyInput {
 public:
  // idle_seconds 0: no limit.
  KeyInput(int fd, int idle_seconds) : fd_(fd), idle_ms_(int64_t{idle_seconds} * 1000) {}

  // The next key byte, 0 when none; a non-zero key for ever once the caller has gone (end of
  // input, hang-up) or stayed idle past the limit.
  int Poll();
  // The caller counts as gone from now on (its output side failed, say).
  void MarkGone(const char* reason) {
    if (gone_reason_.empty()) gone_reason_ = reason;
  }
  // Anything else the door does ends a run of empty polls.
  void NoteActivity() { ++activity_; }

  // The bytes read with the last key but not yet given out, and a way to pass over n of them.
  std::string_view Unread() const { return {reinterpret_cast<const char*>(buffer_) + pos_, len_ - pos_}; }
  void SkipUnread(size_t n) { pos_ += n < len_ - pos_ ? n : len_ - pos_; }

  // Why the caller counts as gone, empty while present.
  const std::string& GoneReason() const { return gone_reason_; }

  static constexpr int kGoneKey = '\r';

 private:
  int fd_;
  int64_t idle_ms_;
  int64_t last_key_ms_ = -1;
  uint64_t activity_ = 0, seen_activity_ = ~uint64_t{0};
  int64_t streak_start_ms_ = 0;
  int wait_ms_ = 0;
  std::string gone_reason_;
  unsigned char buffer_[256];
  size_t pos_ = 0, len_ = 0;
};

int64_t NowMs();

}  // namespace bbs
