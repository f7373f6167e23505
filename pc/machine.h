// The stand-in PC's hardware: the devices, the emulated time (its event schedule), the port
// bus, the interrupt vectors and the delivery of the timer and keyboard interrupts, and the
// pacing against the wall clock. The software it runs (the runtime with its program, over
// this interface alone) runs on a stack of its own, a step at a time.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "pc/clock.h"
#include "pc/fiber.h"
#include "pc/frontend.h"
#include "pc/keyboard.h"
#include "pc/opl.h"
#include "pc/schedule.h"
#include "pc/sound_blaster.h"
#include "pc/vga.h"

namespace pc {

struct MachineOptions {
  bool realTime = false;                              // false: as fast as possible, deterministic
  std::optional<uint16_t> soundBlasterPort = 0x220;   // nullopt: no card
  OplChip opl = OplChip::kNuked;                      // whose emulation makes the FM chip's sound
};

// Observes every port access with its emulated time (tests and logs).
class PortTrace {
 public:
  virtual ~PortTrace() = default;
  virtual void Read(uint64_t /*ns*/, uint16_t /*port*/, uint8_t /*value*/) {}
  virtual void Write(uint64_t /*ns*/, uint16_t /*port*/, uint8_t /*value*/) {}
};

// What the machine's processor runs: Main runs on the program's stack and returns the exit
// code. It sees the machine through this interface alone (the software's side below, the
// devices).
class Software {
 public:
  virtual ~Software() = default;
  virtual int Main() = 0;
};

// Thrown on the program's stack at its next bus access or wait once an end was requested
// (RequestEnd) and ends are not held; the software catches it there.
struct EndRequest {
  EndReason reason;
};

// How a step of the run loop ended.
struct StepResult {
  enum class Kind : uint8_t {
    kFrame,  // a vertical retrace began: the frame went to the frontend (Present, then Poll)
    kSleep,  // real time: the program is ahead of the wall clock; step again at wakeNs
    kEnded,  // the software's Main returned exitCode; every later step says the same
  };
  Kind kind = Kind::kEnded;
  int64_t wakeNs = 0;   // kSleep: the std::chrono::steady_clock time to step again at
  int64_t sleepNs = 0;  // kSleep: how far that is from when the step returned
  int exitCode = 0;     // kEnded
};

class Machine {
 public:
  static constexpr uint64_t kPortNs = 1'000;  // one ISA bus cycle
  static constexpr uint64_t kRealTimeSliceNs = 2 * kNsPerMs;  // real time: never further ahead

  Machine(MachineOptions options, Frontend& frontend);
  ~Machine();  // a program still running is unwound on its stack first (Abandon)
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- the run ----
  // Puts the software on the processor: its Main runs on a stack of its own as Step or Run
  // go. The frontend is asked here whether it takes the sound.
  void Start(Software& software);
  // Runs the software until the next frame is presented, until it would run ahead of the
  // wall clock (real time only), or until its Main returns, and says which. The frontend's
  // Present and Poll run inside the step, on the caller's stack, once each a frame, and a
  // frame's audio goes to it just before its Present; what Poll does through Controls takes
  // effect at the program's next bus access. A kSleep leaves the waiting to the caller: the
  // machine never sleeps in a step. Called by whoever drives the machine, from its own
  // stack: never from inside the program or from a frontend's hook. An exception that left
  // Main (none should) is thrown again here, once the run is over.
  StepResult Step();
  // The blocking loop: Step until the software ends, sleeping as a kSleep says; returns the
  // exit code.
  int Run();
  bool Running() const { return software_ != nullptr; }
  // Drops a running program: its stack is unwound (no exit procedure runs) and the run is
  // over. A software that goes away while its program runs calls it first.
  void Abandon();
  // The machine whose software is running (inside Step or Run); nullptr between them.
  static Machine* Current() { return current_; }
  Software* software() const { return software_; }

  // Ends the program through its end path: EndRequest at its next bus access or wait.
  void RequestEnd(EndReason why = EndReason::kRequested);

  // ---- the devices ----
  uint64_t NowNs() const { return schedule_.now; }
  const MachineOptions& options() const { return options_; }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Opl& opl() { return opl_; }
  // The screen as it stands now (after a run: as the program left it), rendered: the frame
  // in progress, not the one the last retrace presented.
  Frame Screen();
  void SetPortTrace(PortTrace* trace) { trace_ = trace; }

  // ---- the software's side ----
  uint8_t In(uint16_t port) {
    Spend(kPortNs);
    const uint8_t v = ReadPort(port);
    if (trace_) [[unlikely]] trace_->Read(schedule_.now, port, v);
    return v;
  }
  void Out(uint16_t port, uint8_t value) {
    Spend(kPortNs);
    if (trace_) [[unlikely]] trace_->Write(schedule_.now, port, value);
    WritePort(port, value);
  }
  uint16_t InW(uint16_t port);               // one bus access: low byte from port, high from port + 1
  void OutW(uint16_t port, uint16_t value);  // one bus access: low byte to port, high to port + 1
  uint8_t* VideoMemory() { return vga_.TextMemory(); }
  // Emulated time passes by ns (a service's work); due events are taken on the way.
  void Spend(uint64_t ns) {
    schedule_.now += ns;
    if (schedule_.now >= schedule_.Horizon()) [[unlikely]] CatchUp();
  }
  // Waits (in emulated time) for the next device event, or for ns.
  void WaitForEvent();
  void Delay(uint64_t ns);

  // The interrupt vector table. IRQ 0 (the timer) calls vector 08h and IRQ 1 (the keyboard)
  // vector 09h; interrupts are off while a vector's handler runs, so a due IRQ waits for its
  // return (a tick the processor has not taken by the next is lost, as on the PIC). Outside
  // a step no program runs and none is taken.
  using Handler = void (*)();
  Handler Vector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, Handler handler) { vectors_[n] = handler; }
  void CallVector(uint8_t n);  // INT n: the handler in the table, if there is one
  // While held (the software's exit procedures run), an end requested waits; RequestEnd
  // does not reach the program.
  void HoldEnds(bool held);

 private:
  enum class Pause : uint8_t { kNone, kFrame, kSleep };
  struct Abandoned {};  // unwinds an abandoned program's stack

  static void ProgramEntry(void* machine);
  void Suspend(Pause why);
  void ShowFrame();
  void EndOfRun();
  void CatchUp();
  void ProcessEvents();
  void Dispatch(Event e);
  void Reschedule();
  void OnRetrace();
  void SyncRealTime();
  uint64_t NextRealTimeSync();
  void FlushAudio();
  // The VGA's ports first: the status port is what a busy program reads.
  uint8_t ReadPort(uint16_t port) {
    if (port >= Vga::kFirstPort && port <= Vga::kLastPort) [[likely]] return vga_.Read(port, schedule_.now);
    return ReadOtherPort(port);
  }
  uint8_t ReadOtherPort(uint16_t port);
  void WritePort(uint16_t port, uint8_t value);

  static inline Machine* current_ = nullptr;

  MachineOptions options_;
  Frontend& frontend_;
  Schedule schedule_;
  Vga vga_;
  Keyboard keyboard_{schedule_};
  Opl opl_{options_.opl};
  std::optional<SoundBlaster> soundBlaster_;
  Controls controls_{*this};
  PortTrace* trace_ = nullptr;
  Picture picture_;               // the frames the frontends are shown
  std::vector<uint32_t> screen_;  // Screen()'s
  std::array<Handler, 256> vectors_{};

  uint64_t tickIndex_ = 0;
  bool timerPending_ = false, keyPending_ = false;
  bool inInterrupt_ = false;
  bool endsHeld_ = false;
  bool endRequested_ = false;
  EndReason endRequestReason_ = EndReason::kRequested;

  // The run: the software on the program's stack, and why it last gave the processor back.
  Software* software_ = nullptr;
  std::unique_ptr<Fiber> fiber_;
  bool onProgramStack_ = false;
  bool started_ = false;   // the first step has run
  bool abandon_ = false;   // the stack is to be unwound at its next pause
  Pause pause_ = Pause::kNone;
  int64_t wakeNs_ = 0;     // kSleep: when
  int exitCode_ = 0;
  std::exception_ptr escaped_;
  std::optional<StepResult> ended_;

  // Real-time pacing: emulated time emuBase_ corresponds to wall time wallBaseNs_.
  uint64_t emuBase_ = 0;
  int64_t wallBaseNs_ = 0;
};

}  // namespace pc
