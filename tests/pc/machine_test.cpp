// The machine's clock, interrupt delivery and the ways a program ends.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc::MachineOptions;
using pc_test::HookTimer;
using pc_test::RunProgram;

pc::NullFrontend gNull;

TEST(Machine, IsTheCurrentOneOnlyWhileItRuns) {
  EXPECT_EQ(Machine::Current(), nullptr);
  Machine m({}, gNull);
  pc::Runtime rt(m);
  EXPECT_EQ(Machine::Current(), nullptr) << "built, not running";
  const Machine* during = nullptr;
  RunProgram(rt, [&during] { during = Machine::Current(); });
  EXPECT_EQ(during, &m);
  EXPECT_EQ(Machine::Current(), nullptr) << "the run is over";
}

TEST(TimerTick, TickTimesAreExactAndDriftFree) {
  EXPECT_EQ(pc::TimerTickNs(0), 0u);
  EXPECT_EQ(pc::TimerTickNs(1), 54'925'401u);
  // After a day of ticks the time is still the exact quotient.
  const uint64_t day = 1'573'040;
  EXPECT_EQ(pc::TimerTickNs(day), 86'399'853'031'641u);
}

// Sample n of the chip is whole at (n + 1) / 49716 s, 20114.25 ns apart; the count stays exact
// where t times the rate would overflow (a century of nanoseconds).
TEST(OplClock, SamplesByCountsTheWholeSamplesUpToATime) {
  struct Case {
    uint64_t t, samples;
  };
  for (const Case& c : {Case{0, 0}, Case{20'114, 0}, Case{20'115, 1}, Case{100'000'000, 4'971},
                        Case{1'000'000'000, 49'716}, Case{1'000'020'114, 49'716}, Case{1'000'020'115, 49'717},
                        Case{3'600'000'000'000, 178'977'600},
                        Case{3'153'600'000'999'999'999, 156'784'377'649'715}}) {
    EXPECT_EQ(pc::SamplesBy(c.t), c.samples) << c.t << " ns";
  }
}

int gTicks = 0;
void CountTick() { ++gTicks; }

TEST(TimerTick, OneEmulatedMinuteHas1092Ticks) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    HookTimer(CountTick);
    gTicks = 0;
    dos::crt::Delay(30'000);
    dos::crt::Delay(30'000);
  });
  EXPECT_GE(gTicks, 1091);
  EXPECT_LE(gTicks, 1093);
  EXPECT_EQ(rt.TimerTicks(), static_cast<uint32_t>(m.NowNs() / pc::TimerTickNs(1)));
}

uint64_t gFirstTickAt = 0;
void NoteFirstTick() {
  if (gFirstTickAt == 0) gFirstTickAt = Machine::Current()->NowNs();
}

TEST(TimerTick, DeliveredAtTheFirstPortAccessOnceDue) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  gFirstTickAt = 0;
  RunProgram(rt, [] {
    HookTimer(NoteFirstTick);
    while (gFirstTickAt == 0) dos::InPortB(0x3DA);
  });
  EXPECT_GE(gFirstTickAt, pc::TimerTickNs(1));
  EXPECT_LE(gFirstTickAt, pc::TimerTickNs(1) + Machine::kPortNs);
}

int gDepth = 0, gMaxDepth = 0, gCalls = 0;
void SlowHandler() {
  ++gCalls;
  gMaxDepth = std::max(gMaxDepth, ++gDepth);
  // The first call takes 60 ms, longer than the 55 ms between ticks: the next tick falls
  // due while it runs. (Every call as long would leave the program no time at all.)
  const int reads = gCalls == 1 ? 60'000 : 1'000;
  for (int i = 0; i < reads; ++i) dos::InPortB(0x3DA);
  --gDepth;
}

TEST(TimerTick, HookedHandlerIsNotReentered) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  gDepth = gMaxDepth = gCalls = 0;
  RunProgram(rt, [] {
    void (*old)() = HookTimer(SlowHandler);
    dos::crt::Delay(1000);
    HookTimer(old);
  });
  EXPECT_EQ(gMaxDepth, 1);
  EXPECT_GT(gCalls, 5);
}

TEST(Clock, PortsServicesAndDelaysCostTheirTime) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [&m] {
    uint64_t t = m.NowNs();
    dos::InPortB(0x60);
    EXPECT_EQ(m.NowNs() - t, Machine::kPortNs);
    t = m.NowNs();
    dos::OutPortW(0x3D4, 0x550C);  // one bus access for both bytes
    EXPECT_EQ(m.NowNs() - t, Machine::kPortNs);
    t = m.NowNs();
    dos::Registers r;
    r.ax = 0x0F00;
    dos::Intr(0x10, r);
    EXPECT_EQ(m.NowNs() - t, pc::Runtime::kServiceNs);
    t = m.NowNs();
    dos::crt::Delay(250);
    EXPECT_GE(m.NowNs() - t, 250 * pc::kNsPerMs);
    EXPECT_LT(m.NowNs() - t, 250 * pc::kNsPerMs + 50'000);
  });
}

struct Access {
  uint64_t ns;
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const Access&) const = default;
};
class Recorder : public pc::PortTrace {
 public:
  std::vector<Access> log;
  void Read(uint64_t ns, uint16_t port, uint8_t value) override { log.push_back({ns, port, value, false}); }
  void Write(uint64_t ns, uint16_t port, uint8_t value) override { log.push_back({ns, port, value, true}); }
};

TEST(Ports, SixteenBitCrtcWriteSetsIndexAndData) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  Recorder rec;
  m.SetPortTrace(&rec);
  RunProgram(rt, [] {
    dos::OutPortW(0x3D4, 0x120C);
    dos::OutPortW(0x3D4, 0x340D);
    dos::OutPortB(0x3D4, 0x0D);
    EXPECT_EQ(dos::InPortB(0x3D5), 0x34);
  });
  EXPECT_EQ(m.vga().Crtc(0x0C), 0x12);
  EXPECT_EQ(m.vga().Crtc(0x0D), 0x34);
  ASSERT_GE(rec.log.size(), 2u);
  EXPECT_EQ(rec.log[0].port, 0x3D4);
  EXPECT_EQ(rec.log[0].value, 0x0C);
  EXPECT_EQ(rec.log[1].port, 0x3D5);
  EXPECT_EQ(rec.log[1].value, 0x12);
  EXPECT_EQ(rec.log[0].ns, rec.log[1].ns);
}

TEST(Ports, UnusedPortsReadFF) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [] {
    for (const int port : {0x0300, 0x0389, 0x0201, 0x03B4}) EXPECT_EQ(dos::InPortB(static_cast<uint16_t>(port)), 0xFF) << port;
  });
}

TEST(Retrace, LevelTestReturnsAtOnceDuringARetrace) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [&m] {
    pc_test::WaitRetraceStart();
    const uint64_t t = m.NowNs();
    int reads = 0;
    do ++reads;
    while (!(dos::InPortB(0x3DA) & 0x08));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(m.NowNs() - t, Machine::kPortNs);
  });
}

class CountFrames : public pc::Frontend {
 public:
  void Present(const pc::Frame& frame) override {
    times.push_back(frame.NowNs());
    EXPECT_TRUE(frame.Pixels().empty());  // nobody asked for pixels
  }
  std::vector<uint64_t> times;
};

TEST(Frames, PresentedOncePerFrameAtTheStartOfRetrace) {
  CountFrames frames;
  Machine m({}, frames);
  pc::Runtime rt(m);
  RunProgram(rt, [] { dos::crt::Delay(1000); });
  ASSERT_EQ(frames.times.size(), 70u);  // 70.087 Hz
  for (size_t i = 0; i < frames.times.size(); ++i) {
    EXPECT_EQ(frames.times[i], i * pc::VgaTiming::kFrameNs + pc::VgaTiming::kRetraceFirst * pc::VgaTiming::kLineNs);
  }
}

// A busy wait on the status port in real time: the machine looks at the wall clock only
// before device events then, yet the program sees the same edges at the same emulated
// times as in a run as fast as possible, and the run still takes its emulated length.
TEST(RealTime, StatusPollingKeepsTheEmulatedTimelineAndThePace) {
  std::vector<uint64_t> edges[2];
  double wallSeconds = 0;
  for (const bool realTime : {false, true}) {
    CountFrames frames;
    MachineOptions options;
    options.realTime = realTime;
    Machine m(options, frames);
    pc::Runtime rt(m);
    std::vector<uint64_t>& seen = edges[realTime];
    const auto start = std::chrono::steady_clock::now();
    RunProgram(rt, [&m, &seen] {
      uint8_t last = 0;
      while (m.NowNs() < 300 * pc::kNsPerMs) {
        const uint8_t status = dos::InPortB(0x3DA) & 0x08;
        if (status != last) seen.push_back(m.NowNs());
        last = status;
      }
    });
    if (realTime) wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(frames.times.size(), 21u);
  }
  ASSERT_EQ(edges[0].size(), 42u);
  EXPECT_EQ(edges[1], edges[0]);
  EXPECT_GE(wallSeconds, 0.29);
}

// Counts frames and ends the run after a number of them.
class EndAfterFrames : public pc::Frontend {
 public:
  explicit EndAfterFrames(int frames) : left_(frames) {}
  void Poll(pc::Controls& controls) override {
    ++polls;
    if (--left_ == 0) controls.RequestEnd();
  }
  int polls = 0;

 private:
  int left_;
};

int gExitRuns = 0;
std::vector<int> gExitOrder;
void ExitA() {
  ++gExitRuns;
  gExitOrder.push_back(1);
}
void ExitB() { gExitOrder.push_back(2); }

TEST(ProgramEnd, RequestEndRunsExitProceduresOnceAndLeavesMode3) {
  EndAfterFrames frontend(5);
  Machine m({}, frontend);
  pc::Runtime rt(m);
  gExitRuns = 0;
  const int code = RunProgram(rt, [] {
    dos::AddExitProc(ExitA);
    dos::Registers r;
    r.ax = 0x0100;
    r.cx = 0xFFFF;
    dos::Intr(0x10, r);          // cursor off
    dos::OutPortW(0x3D4, 0x500C);  // display start moved
    dos::VideoMemory()[0] = 'X';
    for (;;) dos::InPortB(0x3DA);
  });
  EXPECT_EQ(gExitRuns, 1);
  EXPECT_EQ(rt.Ended(), pc::EndReason::kRequested);
  EXPECT_EQ(code, pc::Runtime::kBreakExitCode);
  EXPECT_EQ(m.vga().Crtc(0x0C), 0x00);
  EXPECT_EQ(m.vga().Crtc(0x0A), 0x0D);
  EXPECT_EQ(m.vga().TextMemory()[0], ' ');
  EXPECT_EQ(m.vga().TextMemory()[1], 0x07);
  EXPECT_EQ(frontend.polls, 5);
}

int gHandlerDelays = 0;
void EndingHandler() {
  if (gHandlerDelays > 0) return;
  Machine::Current()->RequestEnd();  // as a window closing while the handler runs
  dos::crt::Delay(5);                // the handler's own wait still passes
  ++gHandlerDelays;
}

TEST(ProgramEnd, AnEndRequestedDuringAHandlerWaitsForItsReturn) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  gHandlerDelays = 0;
  RunProgram(rt, [] {
    HookTimer(EndingHandler);
    for (;;) dos::InPortB(0x3DA);
  });
  EXPECT_EQ(rt.Ended(), pc::EndReason::kRequested);
  EXPECT_EQ(gHandlerDelays, 1);
}

TEST(ProgramEnd, HaltRunsExitProceduresInReverseAndKeepsTheScreen) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  gExitOrder.clear();
  const int code = RunProgram(rt, [] {
    dos::AddExitProc(ExitA);
    dos::AddExitProc(ExitB);
    dos::crt::Write("bye");
    dos::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(rt.Ended(), pc::EndReason::kHalted);
  EXPECT_EQ(gExitOrder, (std::vector<int>{2, 1}));
  EXPECT_EQ(m.vga().TextMemory()[0], 'b');
}

TEST(ProgramEnd, ReturnAndDos4CEndNormally) {
  struct Case {
    void (*body)();
    int code;
  };
  const Case cases[] = {
      {+[] { dos::crt::Write("x"); }, 0},
      {+[] {
         dos::Registers r;
         r.ax = 0x4C03;
         dos::Intr(0x21, r);
       },
       3},
  };
  for (const Case& c : cases) {
    Machine m({}, gNull);
    pc::Runtime rt(m);
    gExitRuns = 0;
    const int code = RunProgram(rt, [&c] {
      dos::AddExitProc(ExitA);
      c.body();
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(gExitRuns, 1);
  }
}

// Keeps what the machine hands over, for comparing two runs.
class Capture : public pc::Frontend {
 public:
  bool WantsPixels() const override { return true; }
  void Present(const pc::Frame& frame) override {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : frame.Pixels()) h = (h ^ p) * 1099511628211ull;
    frames.push_back(h);
  }
  bool WantsAudio() const override { return true; }
  void Audio(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
  std::vector<uint64_t> frames;
  std::vector<int16_t> samples;
};

void Tone() {
  const uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                             {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
  for (const auto& rv : regs) {
    dos::OutPortB(0x388, rv[0]);
    dos::OutPortB(0x389, rv[1]);
  }
}

TEST(Determinism, TwoRunsGiveTheSameFramesSamplesAndText) {
  Capture a, b;
  std::vector<uint8_t> textA, textB;
  for (auto [frontend, text] : {std::pair{&a, &textA}, std::pair{&b, &textB}}) {
    Machine m({}, *frontend);
    pc::Runtime rt(m);
    m.keyboard().KeyDown(0x1E);
    RunProgram(rt, [] {
      dos::crt::WriteLn("determinism");
      Tone();
      while (!dos::crt::KeyPressed()) {
      }
      dos::crt::Write(std::string(1, dos::crt::ReadKey()));
      dos::crt::Delay(300);
    });
    text->assign(m.vga().TextMemory(), m.vga().TextMemory() + 4000);
  }
  EXPECT_FALSE(a.frames.empty());
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(textA, textB);
  EXPECT_EQ(textA[160], 'a');
}

}  // namespace
