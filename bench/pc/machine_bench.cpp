// Figures of the machine: how fast a status-port busy poll runs as fast as possible, how
// many OPL samples a second each chip emulation renders, flat out and paced in real time, and
// how little host CPU a busy poll costs in real-time pacing.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "pc/dos.h"
#include "pc/frontend.h"
#include "pc/machine.h"
#include "pc/opl.h"
#include "pc/runtime/runtime.h"

namespace {

benchmark::State* gState = nullptr;
uint64_t gPolls = 0;

void PollLoopBody() {
  for (auto _ : *gState) {
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(dos::InPortB(0x3DA));
    gPolls += 1000;
  }
}

// Emulated seconds per wall second of a program spinning on Input Status 1 (retraces,
// timer ticks and frames included), and the cost of one poll.
void BM_StatusPortBusyPoll(benchmark::State& state) {
  pc::NullFrontend frontend;
  pc::Machine machine({}, frontend);
  pc::Runtime runtime(machine);
  gState = &state;
  gPolls = 0;
  const auto start = std::chrono::steady_clock::now();
  runtime.Run(Program{nullptr, PollLoopBody});
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["emulated_s_per_wall_s"] = static_cast<double>(machine.NowNs()) / 1e9 / wall;
  state.counters["ns_per_poll"] = wall * 1e9 / static_cast<double>(gPolls);
}
BENCHMARK(BM_StatusPortBusyPoll);

// OPL2 samples rendered per wall second with a note sounding, by each chip emulation.
void BM_OplSamples(benchmark::State& state, pc::OplChip chip) {
  pc::Opl opl(chip);
  const uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                             {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
  for (const auto& rv : regs) {
    opl.WriteIndex(rv[0]);
    opl.WriteData(rv[1], 0);
  }
  uint64_t now = 0;
  for (auto _ : state) {
    now += pc::VgaTiming::kFrameNs;
    opl.RenderTo(now);
    opl.ClearPending();
  }
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(opl.SamplesRendered()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_OplSamples, nuked, pc::OplChip::kNuked);
BENCHMARK_CAPTURE(BM_OplSamples, woody, pc::OplChip::kWoody);

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void RealTimePollBody() {
  const uint64_t end = pc::Machine::Current()->NowNs() + 3 * pc::kNsPerSecond;
  while (pc::Machine::Current()->NowNs() < end) dos::InPortB(0x3DA);
}

// Host CPU time over wall time of three emulated seconds of busy polling in real time.
void BM_RealTimeBusyPollCpu(benchmark::State& state) {
  for (auto _ : state) {
    pc::NullFrontend frontend;
    pc::MachineOptions options;
    options.realTime = true;
    pc::Machine machine(options, frontend);
    pc::Runtime runtime(machine);
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    runtime.Run(Program{nullptr, RealTimePollBody});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["core_percent"] = 100 * (CpuSeconds() - cpu0) / wall;
    state.counters["wall_s"] = wall;
  }
}
BENCHMARK(BM_RealTimeBusyPollCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Host CPU over wall time of the chip synthesising nine sounding voices a frame at a time, with
// a sleep to each frame's wall time between, as a program at its menu in real time makes it work.
// A machine that lowers its pace while it mostly sleeps makes each sample dearer than above.
void BM_OplPacedCpu(benchmark::State& state, pc::OplChip chip) {
  for (auto _ : state) {
    pc::Opl opl(chip);
    for (int ch = 0; ch < 9; ++ch) {
      const int op = ch % 3 + ch / 3 * 8;
      const int regs[][2] = {{0x20 + op, 0x01}, {0x23 + op, 0x01}, {0x40 + op, 0x10}, {0x43 + op, 0x00},
                             {0x60 + op, 0xF0}, {0x63 + op, 0xF0}, {0x80 + op, 0x77}, {0x83 + op, 0x77},
                             {0xA0 + ch, 0x98}, {0xB0 + ch, 0x31}};
      for (const auto& rv : regs) {
        opl.WriteIndex(static_cast<uint8_t>(rv[0]));
        opl.WriteData(static_cast<uint8_t>(rv[1]), 0);
      }
    }
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    uint64_t now = 0;
    while (now < 3 * pc::kNsPerSecond) {
      now += pc::VgaTiming::kFrameNs;
      opl.RenderTo(now);
      opl.ClearPending();
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(now));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["core_percent"] = 100 * (CpuSeconds() - cpu0) / wall;
    state.counters["ns_per_sample"] = (CpuSeconds() - cpu0) * 1e9 / static_cast<double>(opl.SamplesRendered());
  }
}
BENCHMARK_CAPTURE(BM_OplPacedCpu, nuked, pc::OplChip::kNuked)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OplPacedCpu, woody, pc::OplChip::kWoody)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
