#include "pc/opl.h"

extern "C" {
#include <adplug/nukedopl.h>  // a C header; AdPlug builds Nuked OPL3 as C
}

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pc/clock.h"

namespace pc {
namespace {

// The coupling capacitor's corner: low enough to keep the bass, high enough that an offset
// is gone within a fifth of a second.
constexpr double kCouplingHz = 5.0;
const double kCouplingKeep = 1.0 / (1.0 + 2.0 * std::numbers::pi * kCouplingHz / static_cast<double>(kOplRate));

}  // namespace

Opl::Opl() : chip_(std::make_unique<opl3_chip>()) { OPL3_Reset(chip_.get(), static_cast<uint32_t>(kOplRate)); }

Opl::~Opl() = default;

void Opl::UpdateTimers(uint64_t now) {
  // A running timer reloads at each overflow and sets its flag again.
  for (Timer* t : {&t1_, &t2_}) {
    if (!t->running || now < t->start + t->period) continue;
    t->flag = true;
    t->start += (now - t->start) / t->period * t->period;
  }
}

uint8_t Opl::ReadStatus(uint64_t now) {
  UpdateTimers(now);
  const bool f1 = t1_.flag && !mask1_, f2 = t2_.flag && !mask2_;
  // Bits 1 and 2 read 1 on an OPL2 (an OPL3 reads them 0).
  return static_cast<uint8_t>((f1 || f2 ? 0x80 : 0) | (f1 ? 0x40 : 0) | (f2 ? 0x20 : 0) | 0x06);
}

void Opl::Control(uint8_t value, uint64_t now) {
  UpdateTimers(now);
  if (value & 0x80) {  // reset both flags; the other bits are ignored
    t1_.flag = t2_.flag = false;
    return;
  }
  mask1_ = value & 0x40;
  mask2_ = value & 0x20;
  const auto start = [now](Timer& t, bool on, uint64_t period) {
    if (on && !t.running) {
      t.running = true;
      t.start = now;
      t.period = period;
    } else if (!on) {
      t.running = false;
    }
  };
  start(t1_, value & 0x01, (256 - regs_[0x02]) * kTimer1StepNs);
  start(t2_, value & 0x02, (256 - regs_[0x03]) * kTimer2StepNs);
}

void Opl::WriteData(uint8_t value, uint64_t now) {
  RenderTo(now);
  regs_[index_] = value;
  if (index_ >= 0x02 && index_ <= 0x04) {
    if (index_ == 0x04) Control(value, now);
    return;  // the timers make no sound
  }
  if (value != 0) touched_ = true;
  if (synthesis_) OPL3_WriteRegBuffered(chip_.get(), index_, value);
}

void Opl::SetSynthesis(bool on) {
  if (on == synthesis_) return;
  synthesis_ = on;
  if (!on) return;
  // The chip missed the writes since synthesis stopped: it takes the registers as they are.
  OPL3_Reset(chip_.get(), static_cast<uint32_t>(kOplRate));
  for (int reg = 0x01; reg <= 0xFF; ++reg) {
    if (reg >= 0x02 && reg <= 0x04) continue;
    if (regs_[reg] != 0) OPL3_WriteRegBuffered(chip_.get(), static_cast<uint16_t>(reg), regs_[reg]);
  }
}

// The chip's own rate is the output's: each sample straight from the emulator, no resampling.
void Opl::Synthesise(size_t count, int16_t* out) {
  int16_t stereo[2];
  for (size_t i = 0; i < count; ++i) {
    OPL3_Generate(chip_.get(), stereo);
    const double in = stereo[0];
    lastOut_ = kCouplingKeep * (lastOut_ + in - lastIn_);
    lastIn_ = in;
    const double rounded = lastOut_ < 0 ? lastOut_ - 0.5 : lastOut_ + 0.5;
    out[i] = static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
  }
}

void Opl::RenderTo(uint64_t now) {
  const uint64_t due = SamplesBy(now);
  if (due <= rendered_) return;
  const size_t count = static_cast<size_t>(due - rendered_);
  rendered_ = due;
  if (!synthesis_) return;
  const size_t at = pending_.size();
  pending_.resize(at + count);
  if (!touched_) {  // a chip that never got a non-zero register stays silent
    std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(at), pending_.end(), int16_t{0});
  } else {
    Synthesise(count, pending_.data() + at);
  }
}

}  // namespace pc
