// pc_bench's start: -h says what each figure and counter is; an option it does not know is an
// error (exit code 2) instead of a run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kHelp[] =
    "usage: pc_bench [--benchmark_filter=REGEX] [Google Benchmark options...]\n"
    "Figures of the stand-in PC, one line each with its time and its counters:\n"
    "  BM_StatusPortBusyPoll      a program spinning on the status port as fast as it can:\n"
    "                             emulated_s_per_wall_s, ns_per_poll (ns a poll)\n"
    "  BM_OplSamples/nuked|woody  the chip flat out with a note sounding, by Nuked OPL3 and by\n"
    "                             the DOSBox emulator (--opl woody): samples_per_s\n"
    "  BM_RealTimeBusyPollCpu     three emulated seconds of busy polling in real time:\n"
    "                             core_percent (per cent of one core), wall_s\n"
    "  BM_OplPacedCpu/nuked|woody the chip's nine voices a frame at a time in real time, as at\n"
    "                             the menu, by each emulation: core_percent, ns_per_sample\n"
    "  RenderFrame                a whole 720x400 frame rendered: its Time (us), frames_per_s\n"
    "  KeptPicture/meter:0 and 1  the kept picture brought to a still frame, and to one whose\n"
    "                             level meter changed: its Time (us)\n"
    "  StatusRead                 one read of Input Status 1: its Time (ns)\n"
    "--benchmark_list_tests lists them; --help also shows Google Benchmark's own options.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      if (std::strcmp(argv[i], "-h") == 0) return 0;
      std::fputs("\n", stdout);  // Google Benchmark's own list follows, and it ends the program
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
