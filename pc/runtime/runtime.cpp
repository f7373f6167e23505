#include "pc/runtime/runtime.h"

namespace pc {

Runtime::Runtime(Machine& machine, RuntimeOptions options)
    : machine_(machine), options_(std::move(options)), videoBios_(machine.vga()), files_(options_.currentDirectory) {
  machine_.SetVector(0x08, BiosTimerHandler);
  machine_.SetVector(0x09, BiosKeyboardHandler);
  machine_.SetVector(0x1B, EmptyHandler);
  machine_.SetVector(0x1C, EmptyHandler);
  videoBios_.SetMode(3);  // powered up and through the BIOS: mode 3, blank screen
}

Runtime::~Runtime() {
  if (machine_.software() == this) machine_.Abandon();
}

void Runtime::EmptyHandler() {}

void Runtime::BiosTimerHandler() {
  Runtime& r = *Current();
  ++r.biosTicks_;
  r.machine_.CallVector(0x1C);
}

void Runtime::BiosKeyboardHandler() {
  Runtime& r = *Current();
  if (r.biosKeyboard_.OnByte(r.machine_.keyboard().Data())) {
    r.console_.OnBreak();
    r.machine_.CallVector(0x1B);
  }
}

void Runtime::Load(const Program& program) {
  program_ = program;
  machine_.Start(*this);
}

int Runtime::Run(const Program& program) {
  Load(program);
  return machine_.Run();
}

int Runtime::Main() {
  endPath_ = false;
  endReason_ = EndReason::kReturned;
  int code = 0;
  try {
    console_.Startup();
    if (program_.unitsInit) program_.unitsInit();
    if (program_.body) program_.body();
  } catch (const ProgramEnd& end) {
    code = end.code;
    endReason_ = end.reason;
  } catch (const EndRequest& end) {
    code = kBreakExitCode;
    endReason_ = end.reason;
  }
  endPath_ = true;
  machine_.HoldEnds(true);
  // Each procedure is taken off the list before it runs, so a Halt inside one goes on
  // with the rest, as the runtime does.
  while (!exitProcs_.empty()) {
    void (*proc)() = exitProcs_.back();
    exitProcs_.pop_back();
    try {
      proc();
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
  }
  if (endReason_ != EndReason::kReturned && endReason_ != EndReason::kHalted) videoBios_.SetMode(3);
  files_.CloseAll();
  return code;
}

void Runtime::Halt(uint8_t code) { throw ProgramEnd{code, EndReason::kHalted}; }

void Runtime::BreakEnd() { throw ProgramEnd{kBreakExitCode, EndReason::kCtrlBreak}; }

int Runtime::ParamCount() const {
  return options_.args.empty() ? 0 : static_cast<int>(options_.args.size()) - 1;
}

std::string_view Runtime::ParamStr(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= options_.args.size()) return {};
  return options_.args[static_cast<size_t>(i)];
}

}  // namespace pc
