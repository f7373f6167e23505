#include "pc/machine.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace pc {
namespace {

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint64_t kRealTimeRebaseNs = 100 * kNsPerMs;  // further behind than this: stop catching up

// Makes a machine the current one for the length of a step.
class CurrentScope {
 public:
  CurrentScope(Machine*& current, Machine* m) : current_(current), before_(current) { current_ = m; }
  ~CurrentScope() { current_ = before_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  Machine*& current_;
  Machine* before_;
};

}  // namespace

Machine::Machine(MachineOptions options, Frontend& frontend) : options_(std::move(options)), frontend_(frontend) {
  if (options_.soundBlasterPort) soundBlaster_.emplace(*options_.soundBlasterPort);
  schedule_.Post(Event::kFrameStart, 0);
  schedule_.Post(Event::kRetrace, VgaTiming::kRetraceFirst * VgaTiming::kLineNs);
  tickIndex_ = 1;
  schedule_.Post(Event::kTimerTick, TimerTickNs(tickIndex_));
  Reschedule();
}

Machine::~Machine() {
  Abandon();
  if (current_ == this) current_ = nullptr;
}

// ---- the run ----

void Machine::Start(Software& software) {
  Abandon();
  software_ = &software;
  fiber_ = std::make_unique<Fiber>(&Machine::ProgramEntry, this);
  started_ = false;
  ended_.reset();
  escaped_ = nullptr;
  exitCode_ = 0;
  endsHeld_ = false;
  opl_.SetSynthesis(frontend_.WantsAudio());
  if (options_.realTime) schedule_.Post(Event::kRealTimeSync, schedule_.now + kRealTimeSliceNs);
  Reschedule();
}

void Machine::ProgramEntry(void* machine) {
  Machine& m = *static_cast<Machine*>(machine);
  try {
    m.exitCode_ = m.software_->Main();
  } catch (const Abandoned&) {
  } catch (...) {
    m.escaped_ = std::current_exception();  // thrown again on the caller's stack
  }
}

StepResult Machine::Step() {
  if (ended_) return *ended_;
  if (!software_) return StepResult{};
  CurrentScope current(current_, this);
  if (!started_) {
    started_ = true;
    emuBase_ = schedule_.now;
    wallBaseNs_ = WallNs();
  }
  pause_ = Pause::kNone;
  onProgramStack_ = true;
  fiber_->Resume();
  onProgramStack_ = false;
  switch (pause_) {
    case Pause::kFrame:
      ShowFrame();
      return StepResult{StepResult::Kind::kFrame};
    case Pause::kSleep: {
      StepResult r{StepResult::Kind::kSleep};
      r.wakeNs = wakeNs_;
      r.sleepNs = std::max<int64_t>(0, wakeNs_ - WallNs());
      return r;
    }
    case Pause::kNone: break;
  }
  EndOfRun();
  if (escaped_) std::rethrow_exception(std::exchange(escaped_, nullptr));
  return *ended_;
}

void Machine::EndOfRun() {
  FlushAudio();
  fiber_.reset();
  software_ = nullptr;
  ended_ = StepResult{StepResult::Kind::kEnded};
  ended_->exitCode = exitCode_;
}

int Machine::Run() {
  for (;;) {
    const StepResult step = Step();
    if (step.kind == StepResult::Kind::kEnded) return step.exitCode;
    if (step.kind == StepResult::Kind::kSleep) {
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(step.wakeNs)));
    }
  }
}

void Machine::Abandon() {
  if (!software_) return;
  if (started_ && !fiber_->Done()) {
    abandon_ = true;
    CurrentScope current(current_, this);
    onProgramStack_ = true;
    fiber_->Resume();  // the pause it stands in throws Abandoned
    onProgramStack_ = false;
    abandon_ = false;
  }
  fiber_.reset();
  software_ = nullptr;
  escaped_ = nullptr;
  ended_.reset();
}

// The processor goes back to the Step that ran it; a frame is shown there.
void Machine::Suspend(Pause why) {
  pause_ = why;
  fiber_->Suspend();
  if (abandon_) throw Abandoned{};
}

void Machine::ShowFrame() {
  const bool render = frontend_.WantsPixels();
  const LineSpan changed = render ? vga_.Render(vga_.Shown(), picture_) : LineSpan{};
  FlushAudio();
  frontend_.Present(Frame(vga_, vga_.Shown(), render ? &picture_.Pixels() : nullptr, changed, schedule_.now));
  frontend_.Poll(controls_);
}

void Machine::RequestEnd(EndReason why) {
  if (!endRequested_) endRequestReason_ = why;
  endRequested_ = true;
  schedule_.SetUrgent(true);
}

void Machine::HoldEnds(bool held) {
  endsHeld_ = held;
  Reschedule();
}

Frame Machine::Screen() {
  const ScanOut scan = vga_.Scan();
  vga_.Render(scan, screen_);
  return Frame(vga_, scan, &screen_, LineSpan{0, Vga::kHeight}, schedule_.now);
}

// ---- time and events ----

void Machine::Reschedule() {
  // Inside a handler the end waits for its return, so its delays and waits still pass time.
  schedule_.SetUrgent(endRequested_ && !endsHeld_ && !inInterrupt_);
}

void Machine::CallVector(uint8_t n) {
  const Handler handler = vectors_[n];
  if (handler == nullptr) return;
  // Interrupts are off while the handler runs (an end of the program inside it unwinds
  // through here).
  const bool was = inInterrupt_;
  inInterrupt_ = true;
  try {
    handler();
  } catch (...) {
    inInterrupt_ = was;
    throw;
  }
  inInterrupt_ = was;
  // An end requested while interrupts were off is taken at the next access.
  if (!was) Reschedule();
}

// The retrace ends the frame just shown (the start address latched at the retrace before
// it, the preset row scan of its own start) and latches the new start address; the frame
// goes to the frontend from the step's side of the switch.
void Machine::OnRetrace() {
  vga_.RetraceStart();
  if (onProgramStack_) {
    Suspend(Pause::kFrame);
  } else {
    ShowFrame();  // the software's side called outside a run (a test's, after it)
  }
}

void Machine::FlushAudio() {
  opl_.RenderTo(schedule_.now);
  if (!opl_.Pending().empty()) frontend_.Audio(opl_.Pending().data(), opl_.Pending().size());
  opl_.ClearPending();
}

// Ahead of the wall clock the program waits for it: the step ends and its caller sleeps.
void Machine::SyncRealTime() {
  if (!onProgramStack_) return;  // nothing runs in real time outside a run
  const int64_t target = wallBaseNs_ + static_cast<int64_t>(schedule_.now - emuBase_);
  const int64_t wall = WallNs();
  if (target > wall) {
    wakeNs_ = target;
    do Suspend(Pause::kSleep);
    while (WallNs() < target);  // a caller that woke early steps straight into another sleep
  } else if (wall - target > static_cast<int64_t>(kRealTimeRebaseNs)) {
    emuBase_ = schedule_.now;  // the host fell behind: go on from here rather than race
    wallBaseNs_ = wall;
  }
}

// A program polling the status port sees nothing new before the next device event, so
// real time looks at the wall clock again only just before that event (and never sooner
// than a slice on), instead of waking at every slice: a busy wait costs the host no more
// wake-ups than a frame has events. Emulated time is untouched.
uint64_t Machine::NextRealTimeSync() {
  const uint64_t slice = schedule_.now + kRealTimeSliceNs;
  if (!vga_.TakeStatusPolled()) return slice;
  const uint64_t device = schedule_.NextAtBut(Event::kRealTimeSync);
  return device != kNever && device - 1 > slice ? device - 1 : slice;
}

void Machine::ProcessEvents() {
  while (schedule_.NextAt() <= schedule_.now) Dispatch(schedule_.Next());
}

void Machine::Dispatch(Event e) {
  const uint64_t at = schedule_.At(e);
  switch (e) {
    case Event::kFrameStart:
      vga_.FrameStart();
      schedule_.Post(e, at + VgaTiming::kFrameNs);
      break;
    case Event::kRetrace:
      schedule_.Post(e, at + VgaTiming::kFrameNs);
      OnRetrace();
      break;
    case Event::kTimerTick:
      timerPending_ = true;  // a tick the CPU has not taken yet is lost, as on the PIC
      schedule_.Post(e, TimerTickNs(++tickIndex_));
      break;
    case Event::kKeyboard:
      if (keyboard_.Deliver(schedule_.now)) keyPending_ = true;  // it posts its next time itself
      break;
    case Event::kRealTimeSync:
      schedule_.Post(e, NextRealTimeSync());
      SyncRealTime();
      break;
  }
}

void Machine::CatchUp() {
  for (;;) {
    ProcessEvents();
    Reschedule();
    // Interrupts are off (or no program runs): what is pending waits for the handler's end
    // (or the next step).
    if (inInterrupt_ || !onProgramStack_) return;
    if (timerPending_) {
      timerPending_ = false;
      CallVector(0x08);
      continue;
    }
    if (keyPending_) {
      keyPending_ = false;
      CallVector(0x09);
      keyboard_.Acknowledge();
      continue;
    }
    break;
  }
  if (endsHeld_) return;
  if (endRequested_) throw EndRequest{endRequestReason_};
}

void Machine::WaitForEvent() {
  // An idle program sleeps once up to just before the next device event, rather than
  // waking at every real-time slice.
  const uint64_t sync = schedule_.At(Event::kRealTimeSync);
  if (sync != kNever) {
    const uint64_t device = schedule_.NextAtBut(Event::kRealTimeSync);
    if (device > schedule_.now + 1 && device - 1 > sync) schedule_.Post(Event::kRealTimeSync, device - 1);
  }
  schedule_.now = std::max(schedule_.now, schedule_.Horizon());
  CatchUp();
}

void Machine::Delay(uint64_t ns) {
  const uint64_t target = schedule_.now + ns;
  while (schedule_.Horizon() <= target) WaitForEvent();
  schedule_.now = std::max(schedule_.now, target);
}

// ---- ports ----

uint8_t Machine::ReadOtherPort(uint16_t port) {
  switch (port) {
    case 0x60: return keyboard_.Data();
    case 0x64: return static_cast<uint8_t>(0x1C | (keyboard_.OutputFull() ? 0x01 : 0x00));
    case 0x388: return opl_.ReadStatus(schedule_.now);
    default: break;
  }
  if (soundBlaster_ && soundBlaster_->Claims(port)) {
    const uint16_t base = soundBlaster_->Base();
    if (port == base + 8) return opl_.ReadStatus(schedule_.now);  // the card's own view of the FM chip
    return soundBlaster_->Read(port, schedule_.now);
  }
  return 0xFF;
}

void Machine::WritePort(uint16_t port, uint8_t value) {
  if (port >= Vga::kFirstPort && port <= Vga::kLastPort) {
    vga_.Write(port, value, schedule_.now);
    return;
  }
  switch (port) {
    case 0x388: opl_.WriteIndex(value); return;
    case 0x389: opl_.WriteData(value, schedule_.now); return;
    default: break;
  }
  if (soundBlaster_ && soundBlaster_->Claims(port)) {
    const uint16_t base = soundBlaster_->Base();
    if (port == base + 8) opl_.WriteIndex(value);
    else if (port == base + 9) opl_.WriteData(value, schedule_.now);
    else soundBlaster_->Write(port, value, schedule_.now);
  }
}

uint16_t Machine::InW(uint16_t port) {
  Spend(kPortNs);
  const auto high = static_cast<uint16_t>(port + 1);
  const uint8_t lo = ReadPort(port), hi = ReadPort(high);
  if (trace_) [[unlikely]] {
    trace_->Read(schedule_.now, port, lo);
    trace_->Read(schedule_.now, high, hi);
  }
  return static_cast<uint16_t>(hi << 8 | lo);
}

void Machine::OutW(uint16_t port, uint16_t value) {
  Spend(kPortNs);
  const auto high = static_cast<uint16_t>(port + 1);
  const auto lo = static_cast<uint8_t>(value & 0xFF), hi = static_cast<uint8_t>(value >> 8);
  if (trace_) [[unlikely]] {
    trace_->Write(schedule_.now, port, lo);
    trace_->Write(schedule_.now, high, hi);
  }
  WritePort(port, lo);
  WritePort(high, hi);
}

}  // namespace pc
