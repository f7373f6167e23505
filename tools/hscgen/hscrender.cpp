// hscrender IN.hsc OUT.wav [SECONDS]
// Plays an HSC-Tracker module through AdPlug's HSC player and the Nuked OPL emulator and
// writes 16-bit stereo PCM at 49716 Hz (the OPL2's own rate). Without SECONDS it plays the
// song once through, until the order list wraps, plus two seconds of release.
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 49716;

void Put(std::ofstream& os, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) os.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: hscrender IN.hsc OUT.wav [SECONDS]\n");
    return 2;
  }
  const double seconds = argc == 4 ? std::atof(argv[3]) : 0.0;
  if (argc == 4 && !(seconds > 0 && seconds < 3600)) {
    std::fprintf(stderr, "hscrender: SECONDS must be between 0 and 3600\n");
    return 2;
  }

  CNemuopl opl(kRate);
  ChscPlayer player(&opl);
  if (!player.load(argv[1], CProvider_Filesystem())) {
    std::fprintf(stderr, "hscrender: %s is not a module the HSC player accepts\n", argv[1]);
    return 1;
  }

  std::vector<int16_t> pcm;  // interleaved left, right
  const double samplesPerTick = kRate / static_cast<double>(player.getrefresh());
  const long limitTicks = seconds > 0 ? static_cast<long>(seconds * player.getrefresh()) : 40L * 60 * 18;
  double due = 0;
  long ticks = 0;
  bool playing = true;
  while (ticks < limitTicks && (seconds > 0 || playing)) {
    playing = player.update();
    ++ticks;
    due += samplesPerTick;
    const int n = static_cast<int>(due);
    due -= n;
    const size_t at = pcm.size();
    pcm.resize(at + 2 * static_cast<size_t>(n));
    opl.update(&pcm[at], n);
  }
  if (seconds <= 0) {  // let the last notes ring out
    const size_t at = pcm.size();
    pcm.resize(at + 2 * static_cast<size_t>(2 * kRate));
    opl.update(&pcm[at], 2 * kRate);
  }

  std::ofstream os(argv[2], std::ios::binary | std::ios::trunc);
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
  os.write("RIFF", 4);
  Put(os, 36 + dataBytes, 4);
  os.write("WAVEfmt ", 8);
  Put(os, 16, 4);
  Put(os, 1, 2);  // PCM
  Put(os, 2, 2);  // stereo
  Put(os, kRate, 4);
  Put(os, kRate * 4, 4);
  Put(os, 4, 2);
  Put(os, 16, 2);
  os.write("data", 4);
  Put(os, dataBytes, 4);
  for (int16_t s : pcm) Put(os, static_cast<uint16_t>(s), 2);
  if (!os.flush()) {
    std::fprintf(stderr, "hscrender: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %ld ticks, %.1f s\n", argv[2], ticks, static_cast<double>(pcm.size()) / 2 / kRate);
  return 0;
}
