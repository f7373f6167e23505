#include "tests/apply/harness.h"

#include <algorithm>
#include <stdexcept>

#include "pc/frontend/script.h"
#include "pc/vga.h"

namespace applytest {

Rig::Rig(RunPlan plan) : plan_(std::move(plan)) {
  const pc::ParsedScript script = pc::ParseScript(plan_.script, "script");
  if (!script.ok()) throw std::runtime_error(script.error);
  session_.SetScript(script.actions, "script");
  if (plan_.endAfterSeconds) session_.SetLimit(Seconds(*plan_.endAfterSeconds));
  pc::MachineOptions options;
  options.soundBlasterPort = plan_.soundBlasterPort;
  machine_ = std::make_unique<pc::Machine>(options, frontends_);
  pc::RuntimeOptions runtimeOptions;
  runtimeOptions.args = plan_.args;
  runtimeOptions.currentDirectory = plan_.directory;
  runtime_ = std::make_unique<pc::Runtime>(*machine_, runtimeOptions);
  machine_->SetPortTrace(this);
  runtime_->SetInterruptTrace(this);
}

Rig::~Rig() {
  runtime_->SetInterruptTrace(nullptr);
  machine_->SetPortTrace(nullptr);
}

int Rig::Start(const Program& program) {
  exitCode = runtime_->Run(program);
  return exitCode;
}

int Rig::StartStepping(const Program& program, const std::function<void()>& between) {
  runtime_->Load(program);
  for (;;) {
    const pc::StepResult step = machine_->Step();
    if (step.kind == pc::StepResult::Kind::kEnded) {
      exitCode = step.exitCode;
      return exitCode;
    }
    if (between) between();
  }
}

void Rig::Read(uint64_t ns, uint16_t port, uint8_t value) {
  if (plan_.traceReads && (port != 0x3DA || plan_.traceStatus)) reads.push_back({ns, port, value});
  if (port != 0x388) return;
  const uint64_t record[3] = {ns, port, value};
  soundReads = HashText(reinterpret_cast<const uint8_t*>(record), sizeof record, soundReads);
}

void Rig::Write(uint64_t ns, uint16_t port, uint8_t value) {
  writes.push_back({ns, port, value});
  switch (port) {
    case 0x3C8:
      pendingCount_ = value == 0 ? 0 : -1;
      break;
    case 0x3C9:
      if (pendingCount_ < 0) break;
      pending_[static_cast<size_t>(pendingCount_++)] = value;
      if (pendingCount_ == 768) {
        palettes.push_back({ns, pending_, HashText(machine_->vga().TextMemory(), dos::kVideoSize)});
        pendingCount_ = -1;
      }
      break;
    case 0x388:
      oplIndex_ = value;
      break;
    case 0x389:
      opl.push_back({ns, oplIndex_, value});
      break;
    default:
      break;
  }
}

void Rig::Audio(const int16_t* samples, size_t count) { audio.insert(audio.end(), samples, samples + count); }

void Rig::Present(const pc::Frame& frame) {
  if (onPresent) onPresent(frame);
  const pc::TextScreen cells = frame.Cells();
  if (screens.empty() || screens.back().cells != cells) {
    bool black = true;
    for (int i = 0; i < 256 && black; ++i) {
      const pc::Rgb c = machine_->vga().Dac(i);
      black = c.r == 0 && c.g == 0 && c.b == 0;
    }
    screens.push_back({frame.NowNs(), cells, black});
  }
}

void Rig::Poll(pc::Controls&) {
  if (plan_.onFrame) plan_.onFrame(*runtime_);
}

uint64_t HashText(const uint8_t* mem, size_t size, uint64_t h) {
  for (size_t i = 0; i < size; ++i) h = (h ^ mem[i]) * 1099511628211ull;
  return h;
}

Palette Scaled(const Palette& target, unsigned i) {
  Palette p;
  for (size_t c = 0; c < p.size(); ++c) p[c] = static_cast<uint8_t>((target[c] * i) >> 5);
  return p;
}

std::vector<Segment> SplitFades(const std::vector<PaletteWrite>& writes) {
  std::vector<Segment> out;
  size_t i = 0;
  const auto matches = [&](size_t first, const Palette& target, bool in) {
    for (unsigned k = 0; k <= 32; ++k) {
      if (writes[first + k].dac != Scaled(target, in ? k : 32 - k)) return false;
    }
    return true;
  };
  while (i < writes.size()) {
    if (i + 33 <= writes.size()) {
      if (matches(i, writes[i + 32].dac, true)) {
        out.push_back({Segment::kFadeIn, i, writes[i + 32].dac});
        i += 33;
        continue;
      }
      if (matches(i, writes[i].dac, false)) {
        out.push_back({Segment::kFadeOut, i, writes[i].dac});
        i += 33;
        continue;
      }
    }
    out.push_back({Segment::kSingle, i, writes[i].dac});
    ++i;
  }
  return out;
}

std::string KindsOf(const std::vector<Segment>& segments) {
  std::string s;
  for (const Segment& g : segments) s += g.kind == Segment::kFadeIn ? 'I' : g.kind == Segment::kFadeOut ? 'O' : '1';
  return s;
}

Palette DefaultDac() {
  pc::Vga vga;
  Palette p;
  for (int i = 0; i < 256; ++i) {
    const pc::Rgb c = vga.Dac(i);
    p[static_cast<size_t>(3 * i)] = c.r;
    p[static_cast<size_t>(3 * i + 1)] = c.g;
    p[static_cast<size_t>(3 * i + 2)] = c.b;
  }
  return p;
}

Palette WithEntry(Palette p, int entry, uint8_t r, uint8_t g, uint8_t b) {
  p[static_cast<size_t>(3 * entry)] = r;
  p[static_cast<size_t>(3 * entry + 1)] = g;
  p[static_cast<size_t>(3 * entry + 2)] = b;
  return p;
}

bool ShowsImage(const pc::TextScreen& cells, const uint8_t* image, int rows) {
  for (int i = 0; i < rows * pc::kTextCols; ++i) {
    const pc::Cell& c = cells[static_cast<size_t>(i)];
    if (c.ch != image[2 * i] || c.attr != image[2 * i + 1]) return false;
  }
  return true;
}

std::string FoldRuns(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size();) {
    size_t n = 1;
    while (i + n < items.size() && items[i + n] == items[i]) ++n;
    out += (out.empty() ? "" : " ") + items[i] + (n > 1 ? "*" + std::to_string(n) : "");
    i += n;
  }
  return out;
}

std::vector<CrtcEvent> ScrollUnitWrites(const std::vector<PortWrite>& writes, size_t from, size_t to) {
  // The writes replayed into a VGA of their own, which says what they set.
  pc::Vga crtc;
  std::vector<CrtcEvent> out;
  bool lineCompareWritten = false;  // its low byte, with bits 8 and 9 still to be written back
  int lineCompareParts = 0;         // of Overflow and Maximum Scan Line, how many were
  uint8_t index = 0;
  to = std::min(to, writes.size());
  for (size_t i = from; i < to; ++i) {
    const PortWrite& w = writes[i];
    if (w.port != 0x3D4 && w.port != 0x3D5) continue;
    crtc.Write(w.port, w.value, 0);
    if (w.port == 0x3D4) {
      index = w.value;
      continue;
    }
    // The start address and preset row scan as the scroll unit writes them: index and data in one 16-bit OUT.
    const bool wordWrite = i > from && writes[i - 1].port == 0x3D4 && writes[i - 1].ns == w.ns;
    if (wordWrite && index == 0x0D) out.push_back({w.ns, 'S', crtc.StartAddress()});
    if (wordWrite && index == 0x08) out.push_back({w.ns, 'P', crtc.PresetRowScan()});
    if (index == 0x18) {
      lineCompareWritten = true;
      lineCompareParts = 0;
    }
    if (lineCompareWritten && (index == 0x07 || index == 0x09) && ++lineCompareParts == 2) {
      out.push_back({w.ns, 'L', crtc.LineCompare()});
      lineCompareWritten = false;
    }
  }
  return out;
}

}  // namespace applytest

namespace applytest {
namespace {
std::function<void()> gBody;
void CallBody() { gBody(); }
}  // namespace

int RunBody(Rig& rig, std::function<void()> body) {
  gBody = std::move(body);
  const int code = rig.Start(Program{nullptr, CallBody});
  gBody = nullptr;
  return code;
}

uint64_t Now() { return pc::Machine::Current()->NowNs(); }

}  // namespace applytest
