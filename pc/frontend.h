// What the machine hands to whoever shows it: frames, audio and a chance to feed keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class Machine;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // The machine renders pixels only for a frontend that asks for them.
  virtual bool WantsPixels() const { return false; }
  // Once per frame at the start of vertical retrace, with the frame just shown rendered into
  // pixels when WantsPixels().
  virtual void Present(const Machine& /*machine*/, const std::vector<uint32_t>& /*pixels*/) {}
  // Whether anybody listens: without, the chip is not synthesised at all (asked once, when
  // the run starts; registers, status and timers run the same).
  virtual bool WantsAudio() const { return true; }
  // Mono samples at 49716 Hz, in emulated-time order, handed over once per frame.
  virtual void Audio(const int16_t* /*samples*/, size_t /*count*/) {}
  // Once per frame (and between sleeps in real-time pacing): feed keys, ask to end.
  virtual void Poll(Machine& /*machine*/) {}
};

// A frontend that shows nothing and feeds nothing.
class NullFrontend : public Frontend {};

}  // namespace pc
