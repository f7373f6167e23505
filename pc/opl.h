// The AdLib's OPL2 FM chip at ports 0x388 (index / status) and 0x389 (data): the two
// timers behind the status port, and an emulator of AdPlug's for the sound, fed each
// register write at its emulated time. The card's output is AC-coupled, as a sound card's
// output stage is: a constant offset of the chip decays instead of staying in the signal.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {

// Whose emulation makes the chip's sound: Nuked OPL3 (exact to the chip's cycle, and dearer)
// or the DOSBox emulator AdPlug ships ("woody"), which costs a fraction of it.
enum class OplChip { kNuked, kWoody };

// The chip an option names: "nuked" or "woody"; nothing for any other word.
std::optional<OplChip> OplChipNamed(std::string_view name);

class OplSynth;

class Opl {
 public:
  explicit Opl(OplChip chip = OplChip::kNuked);
  ~Opl();
  Opl(const Opl&) = delete;
  Opl& operator=(const Opl&) = delete;

  uint8_t ReadStatus(uint64_t now);                     // port 0x388
  void WriteIndex(uint8_t index) { index_ = index; }     // port 0x388
  void WriteData(uint8_t value, uint64_t now);           // port 0x389

  // Renders mono samples up to emulated time now into the pending buffer.
  void RenderTo(uint64_t now);
  // Without synthesis nothing is rendered (the sample count still follows time): for a run
  // nobody listens to. Registers, status and timers work the same either way.
  void SetSynthesis(bool on);
  // Samples rendered and not yet handed on; the machine passes them to the frontend and clears them.
  const std::vector<int16_t>& Pending() const { return pending_; }
  void ClearPending() { pending_.clear(); }
  uint64_t SamplesRendered() const { return rendered_; }
  uint8_t Register(uint8_t index) const { return regs_[index]; }

  // Timer periods: timer 1 counts in 80 us steps, timer 2 in 320 us steps.
  static constexpr uint64_t kTimer1StepNs = 80'000, kTimer2StepNs = 320'000;

 private:
  struct Timer {
    bool running = false;
    uint64_t start = 0;
    uint64_t period = 0;
    bool flag = false;
  };
  void UpdateTimers(uint64_t now);
  void Control(uint8_t value, uint64_t now);
  void Synthesise(size_t count, int16_t* out);

  std::unique_ptr<OplSynth> chip_;
  std::vector<int16_t> pending_;
  uint64_t rendered_ = 0;
  bool touched_ = false;  // false while every sound register still holds its reset 0: silence
  bool synthesis_ = true;
  // The output stage's high-pass: the last input and output.
  double lastIn_ = 0, lastOut_ = 0;
  uint8_t index_ = 0;
  uint8_t regs_[256] = {};
  Timer t1_, t2_;
  bool mask1_ = false, mask2_ = false;
};

}  // namespace pc
