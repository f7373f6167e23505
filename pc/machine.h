// The stand-in PC: one machine that owns the devices and the emulated time (its event
// schedule), delivers the timer and keyboard interrupts, provides the BIOS, DOS and console
// services, and runs a program to its end through its exit procedures.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/frontend.h"
#include "pc/keyboard.h"
#include "pc/opl.h"
#include "pc/schedule.h"
#include "pc/sound_blaster.h"
#include "pc/vga.h"
#include "pc/video_bios.h"

namespace pc {

struct MachineOptions {
  bool realTime = false;                              // false: as fast as possible, deterministic
  std::optional<uint16_t> soundBlasterPort = 0x220;   // nullopt: no card
  std::vector<std::string> args;                      // ParamStr(0..n)
  std::filesystem::path currentDirectory = ".";       // where INT 21h creates files
  OplChip opl = OplChip::kNuked;                      // whose emulation makes the FM chip's sound
};

// Observes every port access, and every software interrupt the program calls, with its
// emulated time (tests and logs).
class PortTrace {
 public:
  virtual ~PortTrace() = default;
  virtual void Read(uint64_t /*ns*/, uint16_t /*port*/, uint8_t /*value*/) {}
  virtual void Write(uint64_t /*ns*/, uint16_t /*port*/, uint8_t /*value*/) {}
  // Interrupt n called with these registers, before it acts.
  virtual void Interrupt(uint64_t /*ns*/, uint8_t /*n*/, const dos::Registers& /*r*/) {}
};

class Machine {
 public:
  static constexpr uint64_t kPortNs = 1'000;      // one ISA bus cycle
  static constexpr uint64_t kServiceNs = 10'000;  // a BIOS, DOS or console service
  static constexpr uint64_t kRealTimeSliceNs = 2 * kNsPerMs;  // real time: never further ahead
  static constexpr uint8_t kBreakExitCode = 255;

  Machine(MachineOptions options, Frontend& frontend);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs the console start-up, the program's units' start-up and its body, then its exit
  // procedures; returns the exit code. A program that did not end by itself (Ctrl-Break,
  // RequestEnd) is left in a freshly set text mode 3. While it runs, the machine is the
  // one the program's calls of pc/dos.h reach (Current()).
  int Run(const Program& program);
  // Ends the program through its end path at its next call into the machine.
  void RequestEnd(EndReason why = EndReason::kRequested);
  EndReason Ended() const { return endReason_; }
  bool Ending() const { return endPath_; }  // the exit procedures are running

  uint64_t NowNs() const { return schedule_.now; }
  const MachineOptions& options() const { return options_; }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  BiosKeyboard& biosKeyboard() { return biosKeyboard_; }
  VideoBios& videoBios() { return videoBios_; }
  Opl& opl() { return opl_; }
  Console& console() { return console_; }
  uint32_t TimerTicks() const { return biosTicks_; }  // BIOS tick count (0040:006C)
  // The screen as it stands (after a run: as the program left it), rendered.
  Frame Screen();

  // The machine running a program, for the program's free-function calls; nullptr between runs.
  static Machine* Current() { return current_; }
  void SetPortTrace(PortTrace* trace) { trace_ = trace; }

  // The program's side (pc/dos.h goes through these).
  uint8_t In(uint16_t port) {
    Spend(kPortNs);
    uint8_t v;
    if (port == 0x3DA) {
      v = vga_.InputStatus1(schedule_.now);
      statusPolled_ = true;
    } else {
      v = ReadPort(port);
    }
    if (trace_) [[unlikely]] trace_->Read(schedule_.now, port, v);
    return v;
  }
  void Out(uint16_t port, uint8_t value) {
    Spend(kPortNs);
    if (trace_) [[unlikely]] trace_->Write(schedule_.now, port, value);
    WritePort(port, value);
  }
  uint16_t InW(uint16_t port);
  void OutW(uint16_t port, uint16_t value);  // one bus access: low byte to port, high to port + 1
  void Interrupt(uint8_t n, dos::Registers& r);
  void Delay(uint64_t ns);
  uint8_t* VideoMemory() { return vga_.TextMemory(); }
  void AddExitProc(void (*proc)()) { exitProcs_.push_back(proc); }
  [[noreturn]] void Halt(uint8_t code);
  int ParamCount() const;
  std::string_view ParamStr(int i) const;

  // Service-side helpers: spend a service's time; wait (emulated) for the next event.
  void Service() { Spend(kServiceNs); }
  void WaitForEvent();
  // Ends the program as a Ctrl-Break does (the console's check).
  [[noreturn]] void BreakEnd();

 private:
  struct ProgramEnd {
    int code;
    EndReason reason;
  };

  void Spend(uint64_t ns) {
    schedule_.now += ns;
    if (schedule_.now >= schedule_.Horizon()) [[unlikely]] CatchUp();
  }
  void CatchUp();
  void ProcessEvents();
  void Dispatch(Event e);
  void Reschedule();
  void DeliverInterrupts();
  void CallVector(uint8_t n);
  void OnRetrace();
  void SyncRealTime();
  uint64_t NextRealTimeSync();
  void FlushAudio();
  uint8_t ReadPort(uint16_t port);
  void WritePort(uint16_t port, uint8_t value);
  void Int16(dos::Registers& r);
  void Int21(dos::Registers& r);
  uint8_t DosReadChar(bool wait);
  void DosInput(uint8_t function, dos::Registers& r);
  void DosOutput(const uint8_t* data, size_t count);
  void RunExitProcs();
  void TimerIrq();
  void KeyboardIrq();
  static void BiosTimerHandler();
  static void BiosKeyboardHandler();
  static void EmptyHandler();

  static inline Machine* current_ = nullptr;

  MachineOptions options_;
  Frontend& frontend_;
  Schedule schedule_;
  Vga vga_;
  VideoBios videoBios_{vga_};
  Keyboard keyboard_{schedule_};
  BiosKeyboard biosKeyboard_;
  Opl opl_{options_.opl};
  std::optional<SoundBlaster> soundBlaster_;
  DosFiles files_;
  Console console_{*this};
  Controls controls_{*this};
  PortTrace* trace_ = nullptr;
  Picture picture_;               // the frames the frontends are shown
  std::vector<uint32_t> screen_;  // Screen()'s

  std::array<void (*)(), 256> vectors_{};
  std::vector<void (*)()> exitProcs_;

  uint64_t tickIndex_ = 0;
  uint32_t biosTicks_ = 0;
  bool timerPending_ = false, keyPending_ = false;
  bool dosScanPending_ = false;
  uint8_t dosPendingScan_ = 0;
  bool inInterrupt_ = false;
  bool statusPolled_ = false;  // the status port was read since the last real-time sync
  bool running_ = false;
  bool endPath_ = false;
  bool endRequested_ = false;
  EndReason endRequestReason_ = EndReason::kRequested;
  EndReason endReason_ = EndReason::kReturned;

  // Real-time pacing: emulated time emuBase_ corresponds to wall time wallBaseNs_.
  uint64_t emuBase_ = 0;
  int64_t wallBaseNs_ = 0;
};

}  // namespace pc
