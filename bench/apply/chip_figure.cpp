// How close the cheaper chip emulation (--opl woody, the DOSBox emulator AdPlug ships) sounds to
// the accurate one (Nuked OPL3): apply runs headless for the same emulated seconds with each, and
// the loudness of every 100 ms of their sound is compared (how alike the two envelopes rise and
// fall, the level of one against the other, and how far apart they are at most), beside what the
// synthesis took each of them in wall time.
//   chip_figure [SECONDS]   (default 60 emulated seconds from the start)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/script.h"
#include "pc/frontend/session.h"
#include "pc/machine.h"
#include "pc/opl.h"
#include "pc/runtime/runtime.h"

namespace {

constexpr double kStartUpSeconds = 4.5;  // the title, the probe and the fades: no music yet

class Listener : public pc::Frontend {
 public:
  bool WantsAudio() const override { return true; }
  void Audio(const int16_t* samples, size_t count) override { all.insert(all.end(), samples, samples + count); }
  std::vector<int16_t> all;
};

struct Heard {
  std::vector<double> envelope;  // root mean square of each 100 ms
  double wall = 0;
};

Heard Run(pc::OplChip chip, double seconds) {
  pc::Session session;
  session.SetLimit(static_cast<uint64_t>(seconds * 1e9));
  Listener listener;
  pc::FrontendList both{&session, &listener};
  pc::MachineOptions options;
  options.opl = chip;
  pc::Machine machine(options, both);
  pc::RuntimeOptions runtimeOptions;
  runtimeOptions.args = {"APPLY.EXE"};
  pc::Runtime runtime(machine, runtimeOptions);
  const auto start = std::chrono::steady_clock::now();
  runtime.Run(kProgram);
  Heard heard;
  heard.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto window = static_cast<size_t>(pc::kOplRate / 10);
  for (size_t from = static_cast<size_t>(kStartUpSeconds * pc::kOplRate); from + window <= listener.all.size();
       from += window) {
    double sum = 0;
    for (size_t i = from; i < from + window; ++i) sum += static_cast<double>(listener.all[i]) * listener.all[i];
    heard.envelope.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return heard;
}

double Decibels(double a, double b) { return 20 * std::log10(std::max(a, 1.0) / std::max(b, 1.0)); }

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const double seconds = argc > 1 ? std::strtod(argv[1], &end) : 60;
  if (argc > 2 || (argc > 1 && (end == argv[1] || *end != 0 || seconds <= kStartUpSeconds + 1))) {
    const bool help = argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help");
    std::fprintf(help ? stdout : stderr,
                 "usage: chip_figure [SECONDS]\n"
                 "Runs apply headless for SECONDS emulated seconds (60; more than %.1f) with each chip\n"
                 "emulation and compares the loudness of every 100 ms of the music: how alike the two\n"
                 "envelopes are (correlation), the cheaper's level against the accurate one's, and the\n"
                 "most they differ, beside the wall time each run took.\n",
                 kStartUpSeconds + 1);
    return help ? 0 : 2;
  }
  const Heard nuked = Run(pc::OplChip::kNuked, seconds), woody = Run(pc::OplChip::kWoody, seconds);
  const size_t n = std::min(nuked.envelope.size(), woody.envelope.size());
  double mn = 0, mw = 0;
  for (size_t i = 0; i < n; ++i) {
    mn += nuked.envelope[i];
    mw += woody.envelope[i];
  }
  mn /= static_cast<double>(n);
  mw /= static_cast<double>(n);
  double cov = 0, vn = 0, vw = 0, worst = 0;
  for (size_t i = 0; i < n; ++i) {
    cov += (nuked.envelope[i] - mn) * (woody.envelope[i] - mw);
    vn += (nuked.envelope[i] - mn) * (nuked.envelope[i] - mn);
    vw += (woody.envelope[i] - mw) * (woody.envelope[i] - mw);
    if (nuked.envelope[i] > 100) worst = std::max(worst, std::abs(Decibels(woody.envelope[i], nuked.envelope[i])));
  }
  std::printf("the music from %.1f s to %.0f s, %zu windows of 100 ms\n", kStartUpSeconds, seconds, n);
  std::printf("  envelope correlation, woody against nuked: %.4f\n", cov / std::sqrt(vn * vw));
  std::printf("  level: woody %.0f, nuked %.0f (RMS): %+.2f dB; the most a window differs: %.1f dB\n", mw, mn,
              Decibels(mw, mn), worst);
  std::printf("  wall time of the run: nuked %.2f s, woody %.2f s (%.1f times as fast)\n", nuked.wall, woody.wall,
              nuked.wall / woody.wall);
  return 0;
}
