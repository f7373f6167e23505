// The page's way into the program: page.js calls web_run once the person has clicked (or the
// page's caller started it), through Asyncify, and gets a promise of the exit code.
#include <emscripten.h>

#include <filesystem>
#include <string>

#include "pc/dos.h"
#include "pc/frontend/placement.h"
#include "pc/frontend/session.h"
#include "pc/frontend/web/web_frontend.h"
#include "pc/machine.h"

EM_JS(void, page_refused, (const char* message), { Module.page.refused(UTF8ToString(message)); });
EM_JS(void, page_note, (const char* message), { Module.page.note(UTF8ToString(message)); });

namespace {

// Where the program's current directory is in the page's memory file system.
constexpr const char* kDirectory = "/dos";

pc::Aspect AspectOf(int crt) { return crt ? pc::Aspect::kCrt : pc::Aspect::kSquare; }

}  // namespace

extern "C" {

// Runs the program once. script: a key script in the headless format ("" for none);
// emulatedClock: as fast as possible (a pure function of the script, as headless) instead of
// the wall clock; crt: the 4:3 shape instead of square pixels; opl: whose emulation makes the
// chip's sound, as --opl names it ("" for the default). Returns the exit code, 2 for a bad
// script or chip (the page is told why).
EMSCRIPTEN_KEEPALIVE int web_run(const char* script, int emulatedClock, int crt, const char* opl) {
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
  pc::WebFrontend web(!emulatedClock, AspectOf(crt), kDirectory);
  pc::Session session([&web](const pc::Frame& frame, const pc::ScriptAction& action, std::string&) {
    return web.Capture(frame, action);
  });
  if (!parsed.actions.empty()) session.SetScript(std::move(parsed.actions), "script");

  pc::MachineOptions options;
  options.realTime = !emulatedClock;
  options.args = {"APPLY.EXE"};
  options.currentDirectory = kDirectory;
  options.opl = *chip;
  pc::FrontendList frontend{&session, &web};
  pc::Machine machine(options, frontend);
  const int code = machine.Run(kProgram);
  const pc::Frame screen = machine.Screen();
  web.ShowEnd(screen);
  if (const std::string note = session.AfterEnd(screen); !note.empty()) page_note(note.c_str());
  if (const std::string failure = session.Finish(); !failure.empty()) page_note(failure.c_str());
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
