// The page's way into the program. page.js starts a run once the person has clicked (or the
// page's caller started it), then drives it a step at a time from the browser's own loop: a step
// runs the program until its next frame or until it is ahead of the wall clock, and returns,
// so the page is never blocked and never called back while the program runs.
#include <emscripten.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "pc/dos.h"
#include "pc/frontend/placement.h"
#include "pc/frontend/session.h"
#include "pc/frontend/web/web_frontend.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"

EM_JS(void, page_refused, (const char* message), { Module.page.refused(UTF8ToString(message)); });
EM_JS(void, page_note, (const char* message), { Module.page.note(UTF8ToString(message)); });

namespace {

// Where the program's current directory is in the page's memory file system.
constexpr const char* kDirectory = "/dos";

pc::Aspect AspectOf(int crt) { return crt ? pc::Aspect::kCrt : pc::Aspect::kSquare; }

// One run of the program on the stand-in PC, the session (key script, captures) beside the page.
struct Run {
  Run(bool realTime, pc::Aspect aspect, pc::OplChip chip)
      : web(aspect, kDirectory),
        session([this](const pc::Frame& frame, const pc::ScriptAction& action, std::string&) {
          return web.Capture(frame, action);
        }),
        frontend{&session, &web},
        machine(MachineOptions(realTime, chip), frontend),
        runtime(machine, RuntimeOptions()) {}

  static pc::MachineOptions MachineOptions(bool realTime, pc::OplChip chip) {
    pc::MachineOptions o;
    o.realTime = realTime;
    o.opl = chip;
    return o;
  }
  static pc::RuntimeOptions RuntimeOptions() {
    pc::RuntimeOptions o;
    o.args = {"APPLY.EXE"};
    o.currentDirectory = kDirectory;
    return o;
  }

  pc::WebFrontend web;
  pc::Session session;
  pc::FrontendList frontend;
  pc::Machine machine;
  pc::Runtime runtime;
  pc::StepResult last;
};

std::unique_ptr<Run> run;

}  // namespace

extern "C" {

// Starts the program. script: a key script in the headless format ("" for none); emulatedClock:
// as fast as the page steps it (a pure function of the script, as headless) instead of the wall
// clock; crt: the 4:3 shape instead of square pixels; opl: whose emulation makes the chip's
// sound, as --opl names it ("" for the default). 0 when it runs, 2 for a bad script or chip
// (the page is told why).
EMSCRIPTEN_KEEPALIVE int web_start(const char* script, int emulatedClock, int crt, const char* opl) {
  const auto chip = opl && *opl ? pc::OplChipNamed(opl) : pc::OplChip::kNuked;
  if (!chip) {
    page_refused((std::string("unknown chip emulation '") + opl + "' (nuked or woody)").c_str());
    return 2;
  }
  pc::ParsedScript parsed;
  if (script && *script) {
    parsed = pc::ParseScript(script, "script");
    if (!parsed.ok()) {
      page_refused(parsed.error.c_str());
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(kDirectory, ec);
  run = std::make_unique<Run>(!emulatedClock, AspectOf(crt), *chip);
  if (!parsed.actions.empty()) run->session.SetScript(std::move(parsed.actions), "script");
  run->runtime.Load(kProgram);
  return 0;
}

// One step of the run. A step switches to the program's stack and back, and a call from the
// page that switches stacks does not get its own return value back (Asyncify's trampoline
// finishes the call), so the page asks web_stepped what the step was.
EMSCRIPTEN_KEEPALIVE void web_step() { run->last = run->machine.Step(); }

// The last step: 0 a frame was shown, 1 the program is ahead of the wall clock (step again
// after web_sleep_ms), 2 it has ended (web_finish says how).
EMSCRIPTEN_KEEPALIVE int web_stepped() {
  switch (run->last.kind) {
    case pc::StepResult::Kind::kFrame: return 0;
    case pc::StepResult::Kind::kSleep: return 1;
    case pc::StepResult::Kind::kEnded: break;
  }
  return 2;
}

EMSCRIPTEN_KEEPALIVE double web_sleep_ms() { return static_cast<double>(run->last.sleepNs) / 1e6; }

// After the end: the program's last screen stays on the canvas, the script's captures still due
// are taken of it, and the run goes. The exit code.
EMSCRIPTEN_KEEPALIVE int web_finish() {
  const int code = run->last.exitCode;
  const pc::Frame screen = run->machine.Screen();
  run->web.ShowEnd(screen);
  if (const std::string note = run->session.AfterEnd(screen); !note.empty()) page_note(note.c_str());
  if (const std::string failure = run->session.Finish(); !failure.empty()) page_note(failure.c_str());
  run.reset();
  return code;
}

// Where the picture goes in an output of w x h device pixels: x, y, width and height into out.
// For the page between runs (during one, the frontend places it).
EMSCRIPTEN_KEEPALIVE void web_place(int crt, int w, int h, int* out) {
  const pc::Placement p = pc::PlacePicture(AspectOf(crt), w, h);
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.w;
  out[3] = p.h;
}

}  // extern "C"
