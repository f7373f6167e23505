// The run loop driven from outside a step at a time: frames, the wall clock left to the caller,
// a program dropped half way, an exception out of the program, two machines on one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"
#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc::StepResult;
using Kind = pc::StepResult::Kind;
using pc_test::CurrentBody;

// Counts the hooks each frame gets and keeps the frames' times, pixels (hashed) and sound.
class Watch : public pc::Frontend {
 public:
  explicit Watch(bool pixels = true) : pixels_(pixels) {}
  bool WantsPixels() const override { return pixels_; }
  void Present(const pc::Frame& frame) override {
    ++presents;
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : frame.Pixels()) h = (h ^ p) * 1099511628211ull;
    frames.push_back(h);
    times.push_back(frame.NowNs());
  }
  bool WantsAudio() const override { return true; }
  void Audio(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
  void Poll(pc::Controls&) override { ++polls; }
  int presents = 0, polls = 0;
  std::vector<uint64_t> frames, times;
  std::vector<int16_t> samples;

 private:
  bool pixels_;
};

// Text, a note on the chip and the cursor's blink for a third of a second.
void Scene() {
  dos::crt::WriteLn("frame by frame");
  const uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                             {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
  for (const auto& rv : regs) {
    dos::OutPortB(0x388, rv[0]);
    dos::OutPortB(0x389, rv[1]);
  }
  for (int i = 0; i < 20; ++i) {
    dos::crt::Write("*");
    dos::crt::Delay(16);
  }
}

TEST(Steps, AFrameAStepGivesTheBlockingLoopsFramesAndSound) {
  Watch blocking, stepped;
  {
    Machine m({}, blocking);
    pc::Runtime rt(m);
    pc_test::RunProgram(rt, Scene);
  }
  Machine m({}, stepped);
  pc::Runtime rt(m);
  rt.Load(Program{nullptr, Scene});
  std::vector<uint64_t> stepTimes;
  StepResult step;
  while ((step = m.Step()).kind == Kind::kFrame) {
    // Present and Poll ran once inside the step; the program stands still until the next.
    EXPECT_EQ(stepped.presents, static_cast<int>(stepTimes.size()) + 1);
    EXPECT_EQ(stepped.polls, stepped.presents);
    stepTimes.push_back(m.NowNs());
  }
  EXPECT_EQ(step.exitCode, 0);
  EXPECT_EQ(m.Step().kind, Kind::kEnded) << "an ended run stays ended";
  EXPECT_GT(blocking.frames.size(), 20u);
  EXPECT_EQ(stepped.frames, blocking.frames);
  EXPECT_EQ(stepped.samples, blocking.samples);
  EXPECT_EQ(stepTimes, blocking.times);  // each step stopped at its frame's retrace
}

// Real time: a step that would run ahead of the wall clock says until when, and leaves the
// waiting to its caller; a caller that does not wait gets the same answer until that time.
TEST(Steps, RealTimeLeavesTheSleepToTheCaller) {
  Watch headless(false), paced(false);  // no pictures: the frames' times
  const auto body = [] { dos::crt::Delay(150); };
  {
    Machine m({}, headless);
    pc::Runtime rt(m);
    pc_test::RunProgram(rt, body);
  }
  pc::MachineOptions options;
  options.realTime = true;
  Machine m(options, paced);
  pc::Runtime rt(m);
  CurrentBody() = body;
  rt.Load(Program{nullptr, +[] { CurrentBody()(); }});
  const auto start = std::chrono::steady_clock::now();
  int sleeps = 0, again = 0;  // again: the same wake time, to a caller that stepped before it
  int64_t lastWake = 0;
  StepResult step;
  while ((step = m.Step()).kind != Kind::kEnded) {
    if (step.kind != Kind::kSleep) continue;
    ++sleeps;
    EXPECT_GE(step.sleepNs, 0);
    if (step.wakeNs == lastWake) ++again;
    lastWake = step.wakeNs;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CurrentBody() = nullptr;
  EXPECT_GT(sleeps - again, 5);
  EXPECT_GT(again, 0);
  // The last look at the wall clock comes at most a frame before the end.
  EXPECT_GE(wall, 0.150 - 0.015) << "the machine kept the pace without the caller sleeping";
  EXPECT_EQ(paced.times, headless.times);
}

struct Marks {
  bool unwound = false, exitRan = false;
};
Marks gMarks;

TEST(Steps, AProgramDroppedHalfWayIsUnwoundWithoutItsExitProcedures) {
  gMarks = {};
  Watch watch;
  Machine m({}, watch);
  {
    pc::Runtime rt(m);
    rt.Load(Program{nullptr, +[] {
                      struct Guard {
                        ~Guard() { gMarks.unwound = true; }
                      } guard;
                      dos::AddExitProc(+[] { gMarks.exitRan = true; });
                      for (;;) dos::InPortB(0x3DA);
                    }});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m.Step().kind, Kind::kFrame);
    EXPECT_TRUE(m.Running());
  }  // the runtime goes away with its program
  EXPECT_TRUE(gMarks.unwound);
  EXPECT_FALSE(gMarks.exitRan);
  EXPECT_FALSE(m.Running());
  EXPECT_EQ(m.Step().kind, Kind::kEnded);
  EXPECT_EQ(watch.presents, 3);
}

TEST(Steps, AnExceptionOutOfTheProgramComesOutOfTheStep) {
  pc::NullFrontend none;
  Machine m({}, none);
  pc::Runtime rt(m);
  rt.Load(Program{nullptr, +[] {
                    dos::crt::Delay(100);
                    throw std::runtime_error("out of the program");
                  }});
  try {
    m.Run();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "out of the program");
  }
  EXPECT_FALSE(m.Running());
  EXPECT_GE(m.NowNs(), 100 * pc::kNsPerMs);
}

// Between runs the processor takes no interrupt: a service called from outside (a test's, after
// the run) passes its time without the BIOS's handlers, which belong to a running program.
TEST(Steps, OutsideARunNoInterruptIsTaken) {
  pc::NullFrontend none;
  Machine m({}, none);
  pc::Runtime rt(m);
  pc_test::RunProgram(rt, [] { dos::crt::Delay(10); });
  const uint32_t ticks = rt.TimerTicks();
  for (int i = 0; i < 20'000; ++i) {  // 200 ms of DOS version calls
    dos::Registers r;
    r.ax = 0x3000;
    rt.Interrupt(0x21, r);
  }
  EXPECT_GE(m.NowNs(), 200 * pc::kNsPerMs);
  EXPECT_EQ(rt.TimerTicks(), ticks);
  pc_test::RunProgram(rt, [] { dos::crt::Delay(100); });  // and in the next run they come again
  EXPECT_GT(rt.TimerTicks(), ticks);
}

// Two machines on one thread, stepped in turns: each program's calls reach its own machine.
TEST(Steps, TwoMachinesTakeTurnsOnOneThread) {
  Watch a, b;
  Machine ma({}, a), mb({}, b);
  pc::RuntimeOptions oa, ob;
  oa.args = {"A"};
  ob.args = {"B"};
  pc::Runtime ra(ma, oa), rb(mb, ob);
  const auto body = +[] {
    for (int i = 0; i < 10; ++i) {
      dos::crt::Write(dos::ParamStr(0));
      dos::crt::Delay(20);
    }
  };
  ra.Load(Program{nullptr, body});
  rb.Load(Program{nullptr, body});
  bool endedA = false, endedB = false;
  while (!endedA || !endedB) {
    if (!endedA) endedA = ma.Step().kind == Kind::kEnded;
    if (!endedB) endedB = mb.Step().kind == Kind::kEnded;
    EXPECT_EQ(Machine::Current(), nullptr) << "between steps no machine runs";
  }
  const auto row = [](Machine& m) {
    std::string text;
    for (int c = 0; c < 12; ++c) text += static_cast<char>(m.vga().TextMemory()[2 * c]);
    return text;
  };
  EXPECT_EQ(row(ma), "AAAAAAAAAA  ");
  EXPECT_EQ(row(mb), "BBBBBBBBBB  ");
  EXPECT_EQ(a.times, b.times);
}

}  // namespace
