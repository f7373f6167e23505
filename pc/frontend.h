// The port between the machine and whoever shows it: the frame just shown (read-only), the
// audio, and the controls a frontend works the machine with (keys, an end request).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "pc/vga.h"

namespace pc {

class Machine;

// A key of the PC keyboard as its set-1 make code.
struct Key {
  uint8_t scan = 0;       // set-1 make code
  bool extended = false;  // sent with the 0xE0 prefix (the separate cursor block, right Ctrl/Alt, ...)
  bool operator==(const Key&) const = default;
};

// How a run ended.
enum class EndReason { kReturned, kHalted, kCtrlBreak, kRequested, kSignal };

// A frame as the screen shows it: the one a vertical retrace just ended, as Present hands it
// over, or the screen as it stands at the moment (Machine::Screen, the frame in progress).
class Frame {
 public:
  static constexpr int kWidth = Vga::kWidth, kHeight = Vga::kHeight;

  Frame(const Vga& vga, const ScanOut& scan, const std::vector<uint32_t>* pixels, LineSpan changed, uint64_t now)
      : vga_(vga), scan_(scan), pixels_(pixels), changed_(changed), now_(now) {}

  uint64_t NowNs() const { return now_; }
  // kWidth x kHeight 0xRRGGBB pixels, rows from the top, when this frame was rendered
  // (a frontend asked for them); empty otherwise.
  const std::vector<uint32_t>& Pixels() const;
  // The rows of those pixels that differ from the last frame rendered before (all of them
  // in the first); none when the picture stands still.
  LineSpan ChangedLines() const { return changed_; }
  // The 25 text rows and the cursor, from the same scan-out as the pixels.
  TextScreen Cells() const { return vga_.Cells(scan_); }
  std::optional<CursorPos> Cursor() const { return vga_.Cursor(scan_); }
  // An attribute's colours through the palette and the DAC, and whether blinking text is
  // in its shown phase in this frame.
  CellColours Colours(uint8_t attr) const { return vga_.ColoursOf(attr); }
  bool BlinkingTextShown() const { return Vga::TextPhaseOn(scan_.frame); }

 private:
  const Vga& vga_;
  ScanOut scan_;
  const std::vector<uint32_t>* pixels_;
  LineSpan changed_;
  uint64_t now_;
};

// What a frontend may do to the running machine.
class Controls {
 public:
  explicit Controls(Machine& machine) : machine_(machine) {}
  uint64_t NowNs() const;
  void KeyDown(Key key);
  void KeyUp(Key key);
  void CtrlBreak();  // Ctrl + Pause/Break
  void Pause();      // the Pause key alone
  // Ends the program through its end path at its next call into the machine.
  void RequestEnd(EndReason why = EndReason::kRequested);

 private:
  Machine& machine_;
};

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Whether the coming frame is wanted with its pixels: the machine renders only then, and
  // only the scan lines that changed since it last rendered.
  virtual bool WantsPixels() const { return false; }
  // Once per frame at the start of vertical retrace (inside the machine's step, on its
  // caller's stack, while the program stands still).
  virtual void Present(const Frame& /*frame*/) {}
  // Whether anybody takes the sound: without, the chip is not synthesised at all (asked once,
  // when the run starts; its registers, status and timers run the same).
  virtual bool WantsAudio() const { return false; }
  // Mono samples at 49716 Hz, in emulated-time order, handed over once per frame.
  virtual void Audio(const int16_t* /*samples*/, size_t /*count*/) {}
  // Once per frame, after Present and like it inside the step: feed keys, ask to end. What
  // it does through the controls reaches the program at its next port access.
  virtual void Poll(Controls& /*controls*/) {}
};

// A frontend that shows nothing and feeds nothing.
class NullFrontend : public Frontend {};

// Several frontends on one run: each hook goes to each of them in turn.
class FrontendList : public Frontend {
 public:
  FrontendList(std::initializer_list<Frontend*> parts);
  bool WantsPixels() const override;
  void Present(const Frame& frame) override;
  bool WantsAudio() const override;
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

 private:
  std::vector<Frontend*> parts_;
};

}  // namespace pc
