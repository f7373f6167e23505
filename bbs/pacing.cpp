#include "bbs/pacing.h"

#include <algorithm>
#include <cmath>

namespace bbs {

namespace {
constexpr double kBitsPerByte = 10;
constexpr size_t kUnlimitedQueue = 65536;
}  // namespace

LinePacer::LinePacer(int bps) : bps_(bps) {
  if (bps_ > 0) {
    const double per_second = bps_ / kBitsPerByte;
    chunk_ = std::max(1.0, std::floor(per_second / 100));  // 10 ms of line time
    burst_ = std::max(chunk_, std::floor(per_second / 20));
    credit_ = burst_;
  }
}

size_t LinePacer::Allowed(int64_t now, size_t queued) {
  if (bps_ <= 0) {
    if (released_ == 0 && queued > 0 && now >= next_frame_) {
      released_ = queued;
      next_frame_ = now + kFrameMicros;
    }
    return std::min(released_, queued);
  }
  if (credited_at_ != INT64_MIN && now > credited_at_)
    credit_ = std::min(burst_, credit_ + static_cast<double>(now - credited_at_) * (bps_ / kBitsPerByte) / 1e6);
  credited_at_ = now;
  return std::min(queued, static_cast<size_t>(std::max(0.0, credit_)));
}

void LinePacer::Sent(size_t n) {
  if (bps_ <= 0)
    released_ -= std::min(n, released_);
  else
    credit_ -= static_cast<double>(n);
}

int64_t LinePacer::Next(int64_t now, size_t queued) const {
  if (queued == 0) return INT64_MAX;
  if (bps_ <= 0) return released_ > 0 ? now : std::max(now, next_frame_);
  const double rate = bps_ / kBitsPerByte / 1e6;  // bytes a microsecond
  double credit = credit_;
  if (credited_at_ != INT64_MIN && now > credited_at_)
    credit = std::min(burst_, credit + static_cast<double>(now - credited_at_) * rate);
  const double need = std::min(static_cast<double>(queued), chunk_);
  if (credit >= need) return now;
  return now + static_cast<int64_t>(std::ceil((need - credit) / rate));
}

size_t LinePacer::QueueLimit() const {
  if (bps_ <= 0) return kUnlimitedQueue;
  return std::max<size_t>(256, static_cast<size_t>(bps_ / kBitsPerByte));  // a second of line time
}

}  // namespace bbs
