// The fixed rates of the machine's emulated time (nanoseconds).
#pragma once
#include <cstdint>

namespace pc {

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerSecond = 1'000'000'000;

// The PIT's channel 0 at its BIOS divisor of 65536: 1193182 / 65536 Hz = 18.2065 Hz.
constexpr uint64_t kPitHz = 1'193'182;
constexpr uint64_t kTimerDivisor = 65'536;

// Exact time of timer tick k (k * 65536e9 / 1193182 ns, truncated) without overflow for
// any run shorter than centuries: the period splits into whole nanoseconds and a fraction.
constexpr uint64_t TimerTickNs(uint64_t k) {
  constexpr uint64_t num = kTimerDivisor * kNsPerSecond;
  constexpr uint64_t whole = num / kPitHz, frac = num % kPitHz;
  return k * whole + k * frac / kPitHz;
}

// The OPL2's sample rate (its 14.31818 MHz / 288 clock).
constexpr uint64_t kOplRate = 49'716;

// Number of samples whose time has come by t (sample n falls at n / 49716 s).
constexpr uint64_t SamplesBy(uint64_t t) {
  return t / kNsPerSecond * kOplRate + t % kNsPerSecond * kOplRate / kNsPerSecond;
}

}  // namespace pc
