// How fast the caller's line takes bytes. At N bits per second it takes N/10 bytes a second (a start bit,
// eight data bits, a stop bit), in bursts of about 10 ms. Unlimited, it takes everything queued, but at most
// once a frame of the terminal (60 a second): a door that draws faster than any terminal can show waits for
// the next frame instead of burning the processor and the caller's bandwidth.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bbs {

class LinePacer {
 public:
  static constexpr int64_t kFrameMicros = 16667;

  // bps 0: unlimited.
  explicit LinePacer(int bps);

  // How many of the queued bytes may go at now (µs, any monotonic origin).
  size_t Allowed(int64_t now, size_t queued);
  // n of the allowed bytes went out.
  void Sent(size_t n);
  // When more of the queued bytes may go: now, or later.
  int64_t Next(int64_t now, size_t queued) const;

  // Bytes the door may have queued before a write waits for the line.
  size_t QueueLimit() const;

 private:
  int bps_;
  // unlimited: what the last frame released and has not gone yet, and when the next frame is
  size_t released_ = 0;
  int64_t next_frame_ = INT64_MIN;
  // paced: bytes the line may take now, refilled at bps / 10 a second up to burst_
  double credit_ = 0;
  int64_t credited_at_ = INT64_MIN;
  double burst_ = 1;
  double chunk_ = 1;
};

}  // namespace bbs
