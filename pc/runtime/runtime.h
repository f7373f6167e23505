// What a DOS program calls, over the machine's interface alone: the BIOS (the timer and
// keyboard handlers, INT 10h and INT 16h), DOS (INT 21h: console I/O, files, vectors, exit),
// and the program's own runtime: the console unit, its exit procedures, ParamStr, and the
// ways a program ends. pc/dos.h reaches the runtime whose program is running.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime/bios_keyboard.h"
#include "pc/runtime/console.h"
#include "pc/runtime/dos_files.h"
#include "pc/runtime/video_bios.h"

namespace pc {

struct RuntimeOptions {
  std::vector<std::string> args;                      // ParamStr(0..n)
  std::filesystem::path currentDirectory = ".";       // where INT 21h creates files
};

// Observes every software interrupt the program calls, with its registers and emulated time,
// before it acts (tests and logs).
class InterruptTrace {
 public:
  virtual ~InterruptTrace() = default;
  virtual void Interrupt(uint64_t ns, uint8_t n, const dos::Registers& r) = 0;
};

class Runtime : private Software {
 public:
  static constexpr uint64_t kServiceNs = 10'000;  // a BIOS, DOS or console service
  static constexpr uint8_t kBreakExitCode = 255;  // ended from outside or by Ctrl-Break

  // The BIOS starts on the machine as at power-up: its handlers in the vectors, mode 3.
  explicit Runtime(Machine& machine, RuntimeOptions options = {});
  ~Runtime() override;  // a program still running is abandoned
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Puts the program on the machine; it runs as the machine steps (Machine::Step or Run):
  // the console start-up, the program's units' start-up and its body, then its exit
  // procedures. A program that did not end by itself (Ctrl-Break, an end requested) is left
  // in a freshly set text mode 3.
  void Load(const Program& program);
  // Loads the program and runs it to its end in the machine's blocking loop; the exit code.
  int Run(const Program& program);
  EndReason Ended() const { return endReason_; }
  bool Ending() const { return endPath_; }  // the exit procedures are running

  // The runtime whose program is running; nullptr between runs.
  static Runtime* Current() {
    Machine* m = Machine::Current();
    return m ? static_cast<Runtime*>(m->software()) : nullptr;
  }

  Machine& machine() { return machine_; }
  const RuntimeOptions& options() const { return options_; }
  BiosKeyboard& biosKeyboard() { return biosKeyboard_; }
  VideoBios& videoBios() { return videoBios_; }
  Console& console() { return console_; }
  uint32_t TimerTicks() const { return biosTicks_; }  // BIOS tick count (0040:006C)
  void SetInterruptTrace(InterruptTrace* trace) { trace_ = trace; }

  // The program's side (pc/dos.h goes through these).
  void Interrupt(uint8_t n, dos::Registers& r);
  void AddExitProc(void (*proc)()) { exitProcs_.push_back(proc); }
  [[noreturn]] void Halt(uint8_t code);
  [[noreturn]] void BreakEnd();  // as a Ctrl-Break does (the console's check)
  int ParamCount() const;
  std::string_view ParamStr(int i) const;
  // A BIOS, DOS or console service's time.
  void Service() { machine_.Spend(kServiceNs); }

 private:
  struct ProgramEnd {
    int code;
    EndReason reason;
  };

  int Main() override;
  void Int16(dos::Registers& r);
  void Int21(dos::Registers& r);
  uint8_t DosReadChar(bool wait);
  void DosInput(uint8_t function, dos::Registers& r);
  void DosOutput(const uint8_t* data, size_t count);
  static void BiosTimerHandler();
  static void BiosKeyboardHandler();
  static void EmptyHandler();

  Machine& machine_;
  RuntimeOptions options_;
  VideoBios videoBios_;
  BiosKeyboard biosKeyboard_;
  DosFiles files_;
  Console console_{*this};
  InterruptTrace* trace_ = nullptr;
  Program program_{};
  std::vector<void (*)()> exitProcs_;
  uint32_t biosTicks_ = 0;
  bool dosScanPending_ = false;
  uint8_t dosPendingScan_ = 0;
  bool endPath_ = false;
  EndReason endReason_ = EndReason::kReturned;
};

}  // namespace pc
