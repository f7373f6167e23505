// Runs a program (apply itself or a small body over its procedures) on a headless machine and
// records what the hardware saw: whole-palette writes, OPL register writes, every port write,
// the audio and the visible screen whenever it changed. The machine stays alive afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/frontend.h"
#include "pc/frontend/screen_text.h"
#include "pc/frontend/session.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"

namespace applytest {

using Palette = std::array<uint8_t, 768>;

struct PaletteWrite {
  uint64_t ns;        // when the 768th byte went out
  Palette dac;
  uint64_t textHash;  // of the 32 KB of text memory at that moment
};

struct OplWrite {
  uint64_t ns;
  uint8_t reg, value;
};

struct PortWrite {
  uint64_t ns;
  uint16_t port;
  uint8_t value;
};

struct InterruptCall {
  uint64_t ns;
  uint8_t n;
  uint16_t ax, bx;  // as called
};

struct Snapshot {
  uint64_t ns;
  pc::TextScreen cells;
  bool dacBlack;  // every DAC entry (0,0,0) when the frame was taken
  std::string Text() const { return pc::ScreenUtf8(cells); }
  const pc::Cell& At(int row, int col) const { return cells[static_cast<size_t>(row * pc::kTextCols + col)]; }
};

struct RunPlan {
  std::string script;                              // key script text
  std::optional<uint16_t> soundBlasterPort = 0x220;
  std::vector<std::string> args = {"APPLY.EXE"};
  std::optional<double> endAfterSeconds;           // RequestEnd once the script is through and this passed
  bool traceReads = false;                         // also record port reads (all but the status port 0x3DA)
  bool traceStatus = false;                        // and those of the status port too
  std::filesystem::path directory = ".";           // DOS's current directory
  std::function<void(pc::Runtime&)> onFrame;       // once a frame, after the screen is recorded, before the script's keys
  bool listening = true;                           // false: nobody takes the sound (no synthesis)
};

class Rig : private pc::PortTrace, private pc::InterruptTrace, private pc::Frontend {
 public:
  explicit Rig(RunPlan plan = {});
  ~Rig() override;
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Runs the program to its end; returns its exit code.
  int Start(const Program& program);
  // The same a step at a time from outside: each step to the next frame (or the end) is
  // the machine's Step, and between steps `between` runs; returns the exit code.
  int StartStepping(const Program& program, const std::function<void()>& between = {});

  pc::Machine& machine() { return *machine_; }
  pc::Runtime& runtime() { return *runtime_; }
  pc::EndReason Ended() const { return runtime_->Ended(); }
  int exitCode = -1;

  std::vector<PaletteWrite> palettes;
  std::vector<OplWrite> opl;
  std::vector<PortWrite> writes;
  std::vector<PortWrite> reads;  // with RunPlan::traceReads
  std::vector<InterruptCall> interrupts;  // every software interrupt the program called
  std::vector<int16_t> audio;  // mono at kSampleRate, sample i at emulated time i / rate
  std::vector<Snapshot> screens;
  uint64_t soundReads = 0;  // FNV-1a of (time, port, value) of every read of the AdLib's status

  // Called once a frame at the start of its vertical retrace with the frame, its picture
  // rendered (setting it makes the machine render).
  std::function<void(const pc::Frame& frame)> onPresent;

  static constexpr double kSampleRate = 49716.0;

 private:
  void Read(uint64_t ns, uint16_t port, uint8_t value) override;
  void Write(uint64_t ns, uint16_t port, uint8_t value) override;
  void Interrupt(uint64_t ns, uint8_t n, const dos::Registers& r) override { interrupts.push_back({ns, n, r.ax, r.bx}); }
  bool WantsPixels() const override { return static_cast<bool>(onPresent); }
  void Present(const pc::Frame& frame) override;
  bool WantsAudio() const override { return plan_.listening; }
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(pc::Controls& controls) override;

  RunPlan plan_;
  pc::Session session_;
  pc::FrontendList frontends_{this, &session_};
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::Runtime> runtime_;
  Palette pending_{};
  int pendingCount_ = -1;  // bytes of a whole-palette write so far; -1 when none is going on
  uint8_t oplIndex_ = 0;
};

// Text memory hash (FNV-1a), or any bytes' (h: the hash so far).
uint64_t HashText(const uint8_t* mem, size_t size, uint64_t h = 1469598103934665603ull);

// A fade step: each component times i, shifted right by 5.
Palette Scaled(const Palette& target, unsigned i);

// Palette writes split into fades (33 writes that scale one target up or down) and the
// single writes between them.
struct Segment {
  enum Kind { kFadeIn, kFadeOut, kSingle } kind;
  size_t first;    // index of the first write
  Palette target;  // the fade's full palette, or the single write
};
std::vector<Segment> SplitFades(const std::vector<PaletteWrite>& writes);
std::string KindsOf(const std::vector<Segment>& segments);  // "O1OIOIOIO1I": in, out, single

// The DAC of a freshly set mode 3.
Palette DefaultDac();
// Palette with one entry replaced.
Palette WithEntry(Palette p, int entry, uint8_t r, uint8_t g, uint8_t b);

// True when rows [0, rows) of the screen show the image (character and attribute bytes).
bool ShowsImage(const pc::TextScreen& cells, const uint8_t* image, int rows);

// What the scroll unit wrote, decoded from its 16-bit index-and-data writes (the display
// layer's own byte-wise writes of the start address and line compare are left out): the
// start address ('S', complete with its low byte), the preset row scan ('P') and the line
// compare ('L', complete once the read-modify-writes of Overflow and Maximum Scan Line that
// follow the low byte are done).
struct CrtcEvent {
  uint64_t ns;
  char kind;
  int value;
};
std::vector<CrtcEvent> ScrollUnitWrites(const std::vector<PortWrite>& writes, size_t from = 0,
                                        size_t to = SIZE_MAX);

// The items separated by blanks, a run of the same one as "d8*24".
std::string FoldRuns(const std::vector<std::string>& items);

// Emulated seconds.
inline uint64_t Seconds(double s) { return static_cast<uint64_t>(s * 1e9); }

}  // namespace applytest

namespace applytest {

// Runs any callable as the program's body (no units' start-up): the small programs that
// drive single procedures.
int RunBody(Rig& rig, std::function<void()> body);
// Emulated time inside a body.
uint64_t Now();

}  // namespace applytest
