// How many frames the information viewer takes to scroll one row, slow (Down held) and
// fast (PgDn), counted from the pictures it presents: between each two frames, how far the
// text area above the status row moved.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/script.h"
#include "pc/frontend/session.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"

namespace {

constexpr int kWidth = pc::Frame::kWidth;
constexpr int kTextLines = 384;  // above the status row

// The viewer answers 2.8 s after Enter; Down is held for 2 s, then PgDn moves 24 rows.
constexpr char kScript[] =
    "wait 4500ms\npress Enter\nwait 3500ms\nhold Down 2s\nwait 1s\npress PgDn\nwait 1500ms\npress Esc\n"
    "wait 3s\npress Esc\n";
constexpr double kDownAt = 4.5 + 0.1 + 3.5, kPgDnAt = kDownAt + 2.0 + 0.04 + 1.0, kEscAt = kPgDnAt + 0.1 + 1.5;

// Scan lines the text moved up from one picture to the next (0: the same; -1: no shift of
// 1 to 16 lines up or down explains it).
int Shift(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
  const auto line = [](const std::vector<uint32_t>& p, int y) { return p.data() + static_cast<size_t>(y) * kWidth; };
  const auto same = [&](int s) {
    for (int y = std::max(0, -s); y < kTextLines - std::max(0, s); ++y)
      for (int x = 0; x < kWidth; ++x)
        if (line(after, y)[x] != line(before, y + s)[x]) return false;
    return true;
  };
  for (int s = 0; s <= 16; ++s) {
    if (same(s)) return s;
    if (s > 0 && same(-s)) return -s;
  }
  return -100;
}

struct Phase {
  const char* name;
  double from, to;  // emulated seconds
  int frames = 0, lines = 0, unexplained = 0;
  std::map<int, int> steps;  // scan lines a moving frame moved -> how many frames
};

class Watch : public pc::Frontend {
 public:
  explicit Watch(std::vector<Phase>& phases) : phases_(phases) {}
  bool WantsPixels() const override { return true; }
  void Present(const pc::Frame& frame) override {
    const double t = static_cast<double>(frame.NowNs()) / 1e9;
    if (!last_.empty()) {
      for (Phase& p : phases_) {
        if (t < p.from || t >= p.to) continue;
        const int s = Shift(last_, frame.Pixels());
        if (s == -100) {
          ++p.unexplained;
        } else if (s != 0) {
          ++p.frames;
          p.lines += s;
          ++p.steps[s];
        }
      }
    }
    last_ = frame.Pixels();
  }

 private:
  std::vector<Phase>& phases_;
  std::vector<uint32_t> last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string arg = argv[1];
    const bool help = argc == 2 && (arg == "-h" || arg == "--help");
    std::fprintf(help ? stdout : stderr,
                 "%s"
                 "usage: viewer_scroll_figure\n"
                 "Runs apply headless into the information viewer, holds Down for 2 s and presses PgDn,\n"
                 "and prints how many frames the text took to move a row, slow and fast, and how many\n"
                 "scan lines each moving frame moved it. It takes no options.\n",
                 help ? "" : ("viewer_scroll_figure: unknown option " + arg + "\n").c_str());
    return help ? 0 : 2;
  }
  std::vector<Phase> phases = {{"slow (Down held)", kDownAt, kPgDnAt, 0, 0, 0, {}},
                               {"fast (PgDn)", kPgDnAt, kEscAt, 0, 0, 0, {}}};
  const pc::ParsedScript script = pc::ParseScript(kScript, "figure");
  if (!script.ok()) {
    std::fprintf(stderr, "%s\n", script.error.c_str());
    return 1;
  }
  pc::Session session;
  session.SetScript(script.actions, "figure");
  Watch watch(phases);
  pc::FrontendList both{&watch, &session};
  pc::Machine machine({}, both);
  pc::RuntimeOptions options;
  options.args = {"APPLY.EXE"};
  pc::Runtime runtime(machine, options);
  const int code = runtime.Run(kProgram);
  if (code != 0) {
    std::fprintf(stderr, "apply ended with %d\n", code);
    return 1;
  }
  for (const Phase& p : phases) {
    const double rows = p.lines / 16.0;
    std::printf("%-17s %5.1f rows in %3d moving frames: %.2f frames per row; scan lines a frame:", p.name, rows,
                p.frames, rows > 0 ? p.frames / rows : 0.0);
    for (const auto& [lines, n] : p.steps) std::printf(" %d (x%d)", lines, n);
    if (p.unexplained) std::printf("; %d frames not a plain shift", p.unexplained);
    std::printf("\n");
  }
  return 0;
}
