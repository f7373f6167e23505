// ns to render one 720x400 text frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/vga.h"

namespace {

// A busy screen: every code and attribute, blink on, a split and a cursor.
void RenderFrame(benchmark::State& state) {
  pc::Vga vga;
  uint8_t* mem = vga.TextMemory();
  for (int i = 0; i < 32768; i += 2) {
    mem[i] = static_cast<uint8_t>(i / 2);
    mem[i + 1] = static_cast<uint8_t>(i / 2 * 7 + 1);
  }
  vga.SetCrtc(0x18, 0x7F);  // line compare 383: bit 8 from the overflow register, bit 9 cleared
  vga.SetCrtc(0x09, static_cast<uint8_t>(vga.Crtc(0x09) & ~0x40));
  vga.SetCrtc(0x0E, 0x03);
  if (vga.LineCompare() != 383) state.SkipWithError("the split is not at 383");
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    vga.RetraceStart();
    vga.FrameStart();
    vga.Render(pixels);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderFrame)->Unit(benchmark::kMicrosecond);

// A kept picture brought to the next frame: still, and with 18 cells of the bottom row
// changing as the viewer's level meter does.
void KeptPicture(benchmark::State& state) {
  pc::Vga vga;
  vga.SetMode3();
  pc::Picture picture;
  vga.Render(vga.Scan(), picture);
  uint8_t level = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      ++level;
      for (int c = 1; c <= 9; ++c) vga.TextMemory()[2 * (24 * 80 + c)] = vga.TextMemory()[2 * (24 * 80 + 79 - c)] = level;
    }
    vga.FrameStart();
    vga.RetraceStart();
    benchmark::DoNotOptimize(vga.Render(vga.Shown(), picture));
  }
}
BENCHMARK(KeptPicture)->ArgName("meter")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The busy-poll path: one Input Status 1 read at a moving time.
void StatusRead(benchmark::State& state) {
  pc::Vga vga;
  uint64_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vga.InputStatus1(t));
    t += 1000;
  }
}
BENCHMARK(StatusRead);

}  // namespace
