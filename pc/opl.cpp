#include "pc/opl.h"

extern "C" {
#include <adplug/nukedopl.h>  // a C header; AdPlug builds Nuked OPL3 as C
}
#include <adplug/wemuopl.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pc/clock.h"

namespace pc {

// The emulator behind the chip's sound registers, at the chip's own rate: reset, a register
// write, and the next mono samples.
class OplSynth {
 public:
  virtual ~OplSynth() = default;
  virtual void Reset() = 0;
  virtual void Write(uint16_t reg, uint8_t value) = 0;
  virtual void Generate(int16_t* mono, size_t count) = 0;
};

namespace {

// The coupling capacitor's corner: low enough to keep the bass, high enough that an offset
// is gone within a fifth of a second.
constexpr double kCouplingHz = 5.0;
const double kCouplingKeep = 1.0 / (1.0 + 2.0 * std::numbers::pi * kCouplingHz / static_cast<double>(kOplRate));

// Each write takes effect at the sample the chip would take it (the buffered write).
class NukedSynth : public OplSynth {
 public:
  NukedSynth() { Reset(); }
  void Reset() override { OPL3_Reset(&chip_, static_cast<uint32_t>(kOplRate)); }
  void Write(uint16_t reg, uint8_t value) override { OPL3_WriteRegBuffered(&chip_, reg, value); }
  void Generate(int16_t* mono, size_t count) override {
    int16_t stereo[2];
    for (size_t i = 0; i < count; ++i) {
      OPL3_Generate(&chip_, stereo);
      mono[i] = stereo[0];
    }
  }

 private:
  opl3_chip chip_{};
};

class WoodySynth : public OplSynth {
 public:
  WoodySynth() : chip_(static_cast<int>(kOplRate), true, false) { chip_.init(); }
  void Reset() override { chip_.init(); }
  void Write(uint16_t reg, uint8_t value) override { chip_.write(reg, value); }
  void Generate(int16_t* mono, size_t count) override {
    // AdPlug's update takes an int count; a frame's samples are far fewer.
    for (size_t done = 0; done < count;) {
      const size_t n = std::min<size_t>(count - done, 1 << 16);
      chip_.update(mono + done, static_cast<int>(n));
      done += n;
    }
  }

 private:
  CWemuopl chip_;
};

std::unique_ptr<OplSynth> MakeSynth(OplChip chip) {
  if (chip == OplChip::kWoody) return std::make_unique<WoodySynth>();
  return std::make_unique<NukedSynth>();
}

}  // namespace

std::optional<OplChip> OplChipNamed(std::string_view name) {
  if (name == "nuked") return OplChip::kNuked;
  if (name == "woody") return OplChip::kWoody;
  return std::nullopt;
}

Opl::Opl(OplChip chip) : chip_(MakeSynth(chip)) {}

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
  if (synthesis_) chip_->Write(index_, value);
}

void Opl::SetSynthesis(bool on) {
  if (on == synthesis_) return;
  synthesis_ = on;
  if (!on) return;
  // The chip missed the writes since synthesis stopped: it takes the registers as they are.
  chip_->Reset();
  for (int reg = 0x01; reg <= 0xFF; ++reg) {
    if (reg >= 0x02 && reg <= 0x04) continue;
    if (regs_[reg] != 0) chip_->Write(static_cast<uint16_t>(reg), regs_[reg]);
  }
}

// The chip's own rate is the output's: each sample straight from the emulator, no resampling.
void Opl::Synthesise(size_t count, int16_t* out) {
  chip_->Generate(out, count);
  for (size_t i = 0; i < count; ++i) {
    const double in = out[i];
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
