#include "bbs/caller.h"

#include <algorithm>
#include <csignal>
#include <ctime>

#include "bbs/log.h"
#include "common/signals.h"

namespace bbs {

namespace {

constexpr int64_t kMicros = 1000000;
// What is queued when a signal or the idle limit ends the caller's part gets this long to go out.
constexpr int64_t kEndGrace = kMicros / 2;
// The longest single wait; the limits are looked at after each.
constexpr int64_t kWaitSlice = kMicros / 4;
constexpr size_t kMostKeys = 4096;
// Once what the caller sent gave the door no key (NULs, telnet commands, more than the keys it has not read
// can take), the input is left alone for this long: input that is always there (a stream of NULs, standard
// input from /dev/zero) then costs a read a frame instead of the whole processor.
constexpr int64_t kInputRest = kMicros / 60;
constexpr int kMostReadsAtOnce = 16;

}  // namespace

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * kMicros + ts.tv_nsec / 1000;
}

Caller::Caller(Line& line, const CallerLimits& limits)
    : line_(line),
      limits_(limits),
      pacer_(limits.bps),
      output_(line.charset()),
      started_(NowMicros()),
      last_key_(started_),
      last_taken_(last_key_) {}

void Caller::Write(std::string_view bytes) {
  if (line_dead_) return;
  if (output_.Empty()) last_taken_ = NowMicros();
  output_.Write(bytes);
  if (output_.Erases() != erases_seen_) {
    // a screen the door never paused on is gone before anyone could read it: the sysop gets its text
    erases_seen_ = output_.Erases();
    if (!waited_since_erase_ && !output_.ErasedText().empty())
      HostLog("the door showed this and cleared it at once: %s", output_.ErasedText().c_str());
    waited_since_erase_ = false;
  }
  if (output_.Size() > pacer_.QueueLimit()) Pump(NowMicros(), pacer_.QueueLimit() / 2, false);
}

void Caller::Flush() {
  waited_since_erase_ = true;  // something shown whole, such as a file
  Pump(NowMicros(), 0, false);
}

void Caller::Delay(int32_t milliseconds) {
  waited_since_erase_ = true;
  const int64_t now = NowMicros();
  Pump(now + (milliseconds > 0 ? int64_t{milliseconds} * 1000 : 0), 0, false);
}

int Caller::PollKey() {
  waited_since_erase_ = true;
  const int64_t now = NowMicros();
  if (activity_ != seen_activity_) {
    seen_activity_ = activity_;
    streak_start_ = now;
    wait_ms_ = 0;
  } else if (now - streak_start_ >= 10000) {
    wait_ms_ = wait_ms_ == 0 ? 1 : std::min(16, wait_ms_ * 2);
  }
  Pump(now + int64_t{wait_ms_} * 1000, SIZE_MAX, true);
  if (!gone_reason_.empty()) return kGoneKey;
  if (keys_.empty()) return 0;
  const auto key = static_cast<unsigned char>(keys_.front());
  keys_.erase(0, 1);
  wait_ms_ = 0;
  seen_activity_ = ~uint64_t{0};
  if (key != 0) took_key_ = true;
  return key;
}

void Caller::Finish(std::string_view terminal_bytes) {
  if (!line_dead_) output_.WriteRaw(terminal_bytes);
  Pump(NowMicros(), 0, false);
}

void Caller::Pump(int64_t until, size_t keep, bool stop_on_key) {
  // the line is looked at at least once, so that a key or a hang-up is seen even when nothing waits
  for (bool looked = false;; looked = true) {
    const int64_t now = NowMicros();
    CheckEnds(now);
    Send(now);
    if (line_dead_ || (ending_ && now >= ending_deadline_)) {
      output_.Drop();
      return;
    }
    // once the caller's part has ended, the door's pauses are over
    const bool done = (stop_on_key && !keys_.empty()) || (output_.Size() <= keep && (now >= until || ending_));
    if (done && looked) return;

    int64_t wake = done ? now : now + kWaitSlice;
    if (until > now) wake = std::min(wake, until);
    bool want_room = false;
    if (!output_.Empty()) {
      const int64_t next = pacer_.Next(now, output_.Size());
      if (next <= now)
        want_room = true;  // the pacing allows more: what is missing is room on the line
      else
        wake = std::min(wake, next);
      wake = std::min(wake, last_taken_ + limits_.send_timeout_seconds * kMicros);
    }
    if (limits_.idle_seconds > 0 && !ending_) wake = std::min(wake, last_key_ + limits_.idle_seconds * kMicros);
    if (limits_.time_limit_seconds > 0 && !ending_) wake = std::min(wake, started_ + limits_.time_limit_seconds * kMicros);
    if (ending_) wake = std::min(wake, ending_deadline_);
    const bool want_input = now >= input_rest_until_;
    if (!want_input) wake = std::min(wake, input_rest_until_);
    const int timeout_ms = wake > now ? static_cast<int>((wake - now + 999) / 1000) : 0;
    if (line_.Wait(timeout_ms, want_room, want_input).input) Receive();
  }
}

bool Caller::PartEnded() {
  if (!ending_ && !line_dead_ && signals::EndSignal()) CheckEnds(NowMicros());
  return ending_ || line_dead_;
}

void Caller::WarnIfSmall() {
  const LineSize size = line_.Size();
  if (size.columns <= 0 || (size.columns == seen_size_.columns && size.rows == seen_size_.rows)) return;
  seen_size_ = size;
  if (size.columns < 80 || size.rows < 25)
    HostLog("the caller's terminal is %dx%d, smaller than the door's 80x25 screen", size.columns, size.rows);
}

void Caller::CheckEnds(int64_t now) {
  if (line_.TakeResize()) WarnIfSmall();
  if (ending_ || line_dead_) return;
  if (!line_.GoneReason().empty()) {
    Ending(line_.GoneReason(), now);
  } else if (const int sig = signals::EndSignal()) {
    Ending(sig == SIGHUP ? "hung up (SIGHUP)" : signals::Name(sig), now);
  } else if (limits_.idle_seconds > 0 && now - last_key_ >= limits_.idle_seconds * kMicros) {
    Ending("idle for " + std::to_string(limits_.idle_seconds) + " s", now);
  } else if (limits_.time_limit_seconds > 0 && now - started_ >= limits_.time_limit_seconds * kMicros) {
    Ending("out of time (" + std::to_string((limits_.time_limit_seconds + 59) / 60) + " min left at the start)", now);
  } else if (!output_.Empty() && now - last_taken_ >= limits_.send_timeout_seconds * kMicros) {
    Gone("took no output for " + std::to_string(limits_.send_timeout_seconds) + " s");
  }
}

void Caller::Send(int64_t now) {
  if (output_.Empty()) {
    last_taken_ = now;
    return;
  }
  if (line_dead_) return;
  const size_t allowed = pacer_.Allowed(now, output_.Size());
  if (allowed == 0) return;
  const ssize_t n = line_.Send(output_.Queued().substr(0, allowed));
  if (n < 0) {
    Gone(line_.GoneReason());
    return;
  }
  if (n == 0) return;
  const auto sent = static_cast<size_t>(n);
  output_.Consume(sent);
  pacer_.Sent(sent);
  bytes_sent_ += sent;
  last_taken_ = now;
}

void Caller::Receive() {
  // NUL is what the door's poll says for no key: such a byte is no key, and no sign of a caller at the keys.
  // Bytes that give no key are read on (a good many at once) until one does, so that a key behind them is
  // not held up by the rests between reads.
  unsigned char buffer[4096];
  size_t keys = 0;
  for (int reads = 0; keys == 0 && reads < kMostReadsAtOnce; ++reads) {
    const ssize_t n = line_.Receive(buffer, sizeof buffer);
    if (n < 0) {
      Ending(line_.GoneReason(), NowMicros());
      return;
    }
    // the runs between the NULs, as far as there is room
    const unsigned char* const start = buffer;
    const unsigned char* const end = start + n;
    for (const unsigned char* p = std::find_if(start, end, [](unsigned char b) { return b != 0; }); p != end;) {
      const unsigned char* const run_end = std::find(p, end, 0);
      const size_t take = std::min(static_cast<size_t>(run_end - p), kMostKeys - std::min(kMostKeys, keys_.size()));
      keys_.append(reinterpret_cast<const char*>(p), take);
      keys += take;
      p = std::find_if(run_end, end, [](unsigned char b) { return b != 0; });
    }
    if (static_cast<size_t>(n) < sizeof buffer) break;  // all there was
  }
  // the line said there was input: even when no byte of it reached us (telnet commands) it was no key
  const int64_t now = NowMicros();
  if (keys > 0)
    last_key_ = now;
  else
    input_rest_until_ = now + kInputRest;
}

void Caller::Ending(std::string reason, int64_t now) {
  if (gone_reason_.empty()) gone_reason_ = std::move(reason);
  if (!ending_) ending_deadline_ = now + kEndGrace;
  ending_ = true;
}

void Caller::Gone(std::string reason) {
  if (gone_reason_.empty()) gone_reason_ = std::move(reason);
  line_dead_ = true;
  output_.Drop();
}

}  // namespace bbs
