// The host's side of the caller: what the door writes goes out over the line, translated and paced; keys
// come in; and every wait has a limit. A signal or the idle limit ends the caller's part (what is queued
// gets a moment to go out), a hang-up on either side of the line or a line that takes nothing for the send
// time-out ends it at once; the door is told at its next key poll, which then always has a key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/line.h"
#include "bbs/output.h"
#include "bbs/pacing.h"

namespace bbs {

struct CallerLimits {
  int bps = 0;                    // 0: as fast as the terminal shows it
  int idle_seconds = 0;           // no key for this long: gone (0: no limit)
  int send_timeout_seconds = 60;  // queued output and nothing taken for this long: gone
  int time_limit_seconds = 0;     // the caller's time left when the door starts (0: no limit)
};

class Caller {
 public:
  Caller(Line& line, const CallerLimits& limits);
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // The door's bytes (code page 437). Waits for the line only while too much is queued.
  void Write(std::string_view cp437_bytes);
  // The door has shown something whole: waits until the line has taken what is queued.
  void Flush();
  // The door pauses: at least the given time, and until the line has taken what is queued.
  void Delay(int32_t milliseconds);
  // A waiting key byte, 0 when none; the gone key for ever once the caller has gone.
  int PollKey();
  // The bytes the caller has sent that PollKey has not given out yet, and a way to pass over n of them (a
  // key sequence the host took whole).
  std::string_view Unread() const { return keys_; }
  void SkipUnread(size_t n) { keys_.erase(0, n); }
  // Anything else the door does ends a run of empty polls (which otherwise wait a little, growing up to a
  // few milliseconds, so that a door spinning on the poll leaves the processor alone).
  void NoteActivity() { ++activity_; }
  // The end of the run: bytes for the terminal after the door, and a last wait within the limits.
  void Finish(std::string_view terminal_bytes);
  // True once the caller's part has ended; an end signal that has come meanwhile ends it now. A service
  // that would go on long for a caller who is leaving (a file read to its end) stops here.
  bool PartEnded();
  // Says in the log when the caller's terminal is smaller than the door's 80x25 screen (again after each
  // change of size).
  void WarnIfSmall();

  // Why the caller's part has ended ("SIGTERM", "hung up (SIGHUP)", "idle for 60 s", "input ended", ...),
  // empty while it goes on.
  const std::string& GoneReason() const { return gone_reason_; }
  // How the door's run ended, asked when the module has returned: why the caller's part ended if it did
  // meanwhile (a signal, a hang-up, the idle limit: the door was ended, or its end steps cut short), "after
  // a key" when the door took one and ended on its own, else "by itself".
  std::string EndCause() const {
    if (!gone_reason_.empty()) return took_key_ ? gone_reason_ + " (the door had taken a key)" : gone_reason_;
    return took_key_ ? "after a key" : "by itself";
  }
  uint64_t BytesSent() const { return bytes_sent_; }
  // Texts (UTF-8) looked for on the door's screens, and those a screen has held.
  void WatchScreensFor(std::string text) { output_.WatchFor(std::move(text)); }
  std::vector<std::string> WatchedAndShown() const { return output_.Shown(); }

  static constexpr int kGoneKey = '\r';

 private:
  // Sends and reads until `until` (µs) has passed and at most `keep` bytes are queued, or a key waits (when
  // stop_on_key), or the caller's part ends.
  void Pump(int64_t until, size_t keep, bool stop_on_key);
  void CheckEnds(int64_t now);
  void Send(int64_t now);
  void Receive();
  void Ending(std::string reason, int64_t now);
  void Gone(std::string reason);

  Line& line_;
  CallerLimits limits_;
  LinePacer pacer_;
  CallerOutput output_;
  std::string keys_;
  int64_t started_;
  int64_t last_key_;
  int64_t last_taken_;  // the line last took bytes, or the queue was last empty
  bool ending_ = false;
  int64_t ending_deadline_ = 0;
  bool line_dead_ = false;  // nothing goes out any more
  std::string gone_reason_;
  bool took_key_ = false;  // the door's key poll has answered with a key
  uint64_t bytes_sent_ = 0;
  int64_t input_rest_until_ = 0;  // the input is not read before this (µs)
  uint64_t activity_ = 0, seen_activity_ = ~uint64_t{0};
  int64_t streak_start_ = 0;
  int wait_ms_ = 0;
  uint64_t erases_seen_ = 0;
  bool waited_since_erase_ = false;  // the door paused or polled for a key since it last erased the screen
  LineSize seen_size_;
};

// Monotonic microseconds.
int64_t NowMicros();

}  // namespace bbs
