#include "pc/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include "pc/frontend.h"

namespace pc {
namespace {

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint64_t kRealTimeRebaseNs = 100 * kNsPerMs;  // further behind than this: stop catching up

// Makes a machine the current one for the length of a run.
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

Machine::Machine(MachineOptions options, Frontend& frontend)
    : options_(std::move(options)), frontend_(frontend), files_(options_.currentDirectory) {
  if (options_.soundBlasterPort) soundBlaster_.emplace(*options_.soundBlasterPort);
  vectors_[0x08] = BiosTimerHandler;
  vectors_[0x09] = BiosKeyboardHandler;
  vectors_[0x1B] = EmptyHandler;
  vectors_[0x1C] = EmptyHandler;
  videoBios_.SetMode(3);  // powered up and through the BIOS: mode 3, blank screen
  schedule_.Post(Event::kFrameStart, 0);
  schedule_.Post(Event::kRetrace, VgaTiming::kRetraceFirst * VgaTiming::kLineNs);
  tickIndex_ = 1;
  schedule_.Post(Event::kTimerTick, TimerTickNs(tickIndex_));
  Reschedule();
}

Machine::~Machine() {
  if (current_ == this) current_ = nullptr;
}

void Machine::EmptyHandler() {}

void Machine::BiosTimerHandler() {
  Machine& m = *current_;
  ++m.biosTicks_;
  m.CallVector(0x1C);
}

void Machine::BiosKeyboardHandler() {
  Machine& m = *current_;
  if (m.biosKeyboard_.OnByte(m.keyboard_.Data())) {
    m.console_.OnBreak();
    m.CallVector(0x1B);
  }
}

void Machine::CallVector(uint8_t n) {
  void (*handler)() = vectors_[n];
  if (handler == nullptr) return;
  // Interrupts are off while the handler runs (a Halt inside it unwinds through here).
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

int Machine::Run(const Program& program) {
  CurrentScope current(current_, this);
  running_ = true;
  endPath_ = false;
  endReason_ = EndReason::kReturned;
  opl_.SetSynthesis(frontend_.WantsAudio());
  if (options_.realTime) {
    emuBase_ = schedule_.now;
    wallBaseNs_ = WallNs();
    schedule_.Post(Event::kRealTimeSync, schedule_.now + kRealTimeSliceNs);
  }
  Reschedule();
  int code = 0;
  try {
    console_.Startup();
    if (program.unitsInit) program.unitsInit();
    if (program.body) program.body();
  } catch (const ProgramEnd& end) {
    code = end.code;
    endReason_ = end.reason;
  }
  endPath_ = true;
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
  FlushAudio();
  running_ = false;
  return code;
}

void Machine::RequestEnd(EndReason why) {
  if (!endRequested_) endRequestReason_ = why;
  endRequested_ = true;
  schedule_.SetUrgent(true);
}

Frame Machine::Screen() {
  const ScanOut scan = vga_.Scan();
  vga_.Render(scan, screen_);
  return Frame(vga_, scan, &screen_, LineSpan{0, Vga::kHeight}, schedule_.now);
}

void Machine::Halt(uint8_t code) { throw ProgramEnd{code, EndReason::kHalted}; }

void Machine::BreakEnd() { throw ProgramEnd{kBreakExitCode, EndReason::kCtrlBreak}; }

int Machine::ParamCount() const {
  return options_.args.empty() ? 0 : static_cast<int>(options_.args.size()) - 1;
}

std::string_view Machine::ParamStr(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= options_.args.size()) return {};
  return options_.args[static_cast<size_t>(i)];
}

// ---- time and events ----

void Machine::Reschedule() {
  // Inside a handler the end waits for its return, so its delays and waits still pass time.
  schedule_.SetUrgent(endRequested_ && !endPath_ && !inInterrupt_);
}

void Machine::OnRetrace() {
  // The retrace ends the frame just shown (the start address latched at the retrace before
  // it, the preset row scan of its own start) and latches the new start address.
  const bool render = frontend_.WantsPixels();
  vga_.RetraceStart();
  const LineSpan changed = render ? vga_.Render(vga_.Shown(), picture_) : LineSpan{};
  FlushAudio();
  frontend_.Present(Frame(vga_, vga_.Shown(), render ? &picture_.Pixels() : nullptr, changed, schedule_.now));
  frontend_.Poll(controls_);
}

void Machine::FlushAudio() {
  opl_.RenderTo(schedule_.now);
  if (!opl_.Pending().empty()) frontend_.Audio(opl_.Pending().data(), opl_.Pending().size());
  opl_.ClearPending();
}

void Machine::SyncRealTime() {
  const int64_t target = wallBaseNs_ + static_cast<int64_t>(schedule_.now - emuBase_);
  const int64_t wall = WallNs();
  if (target > wall) {
#if defined(__EMSCRIPTEN__)
    // In a page the wait is the browser's turn (Asyncify), and each turn costs the page a
    // timer task that wakes no sooner than 4 ms: a lead shorter than most of a frame is let
    // grow, so that the page wakes about once a frame.
    constexpr int64_t kPageLeadNs = 10 * static_cast<int64_t>(kNsPerMs);
    if (target - wall >= kPageLeadNs) emscripten_sleep(static_cast<unsigned>((target - wall) / kNsPerMs));
#else
    std::this_thread::sleep_for(std::chrono::nanoseconds(target - wall));
#endif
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
  if (!statusPolled_) return slice;
  statusPolled_ = false;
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
    if (inInterrupt_) return;  // interrupts are off: what is pending waits for the handler's end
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
  if (!running_ || endPath_) return;
  if (endRequested_) throw ProgramEnd{kBreakExitCode, endRequestReason_};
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

uint8_t Machine::ReadPort(uint16_t port) {
  if (port >= 0x3C0 && port <= 0x3DF) return vga_.Read(port, schedule_.now);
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
  if (port >= 0x3C0 && port <= 0x3DF) {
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
  const uint8_t lo = port == 0x3DA ? vga_.InputStatus1(schedule_.now) : ReadPort(port);
  const auto high = static_cast<uint16_t>(port + 1);
  const uint8_t hi = high == 0x3DA ? vga_.InputStatus1(schedule_.now) : ReadPort(high);
  if (trace_) [[unlikely]] {
    trace_->Read(schedule_.now, port, lo);
    trace_->Read(schedule_.now, high, hi);
  }
  return dos::Word(hi, lo);
}

void Machine::OutW(uint16_t port, uint16_t value) {
  Spend(kPortNs);
  const auto high = static_cast<uint16_t>(port + 1);
  if (trace_) [[unlikely]] {
    trace_->Write(schedule_.now, port, dos::Lo(value));
    trace_->Write(schedule_.now, high, dos::Hi(value));
  }
  WritePort(port, dos::Lo(value));
  WritePort(high, dos::Hi(value));
}

}  // namespace pc
