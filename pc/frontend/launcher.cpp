#include "pc/frontend/launcher.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/project.h"
#include "common/signals.h"
#include "pc/frontend/options.h"
#include "pc/frontend/screen_text.h"
#include "pc/frontend/session.h"
#include "pc/frontend/signals.h"
#include "pc/frontend/terminal.h"
#include "pc/frontend/window.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"

namespace pc {
namespace {

constexpr double kHeadlessLimitSeconds = 600;

std::string BaseName(const char* path) {
  if (!path || !*path) return "program";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// The screen as the program left it, from the top down to the cursor, as it stayed on a DOS
// screen (the whole screen when the cursor is hidden); in colour on a terminal.
void PrintFinalScreen(const Frame& screen, Charset encoding) {
  const TextScreen cells = screen.Cells();
  int rows = kTextRows;
  if (const auto cursor = screen.Cursor()) {
    rows = cursor->col > 0 ? cursor->row + 1 : cursor->row;
  } else {
    while (rows > 0) {
      bool blank = true;
      for (int c = 0; c < kTextCols && blank; ++c)
        blank = BlankGlyph(cells[static_cast<size_t>((rows - 1) * kTextCols + c)].ch);
      if (!blank) break;
      --rows;
    }
  }
  const ColourDepth depth = isatty(STDOUT_FILENO) ? TerminalColourDepth() : ColourDepth::kNone;
  const std::string text = ScreenForTerminal(screen, rows, encoding, depth);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The frontend a run shows itself in (none when headless). The window opens while choosing
// (whether it can is the choice); the terminal starts just before the run.
struct Frontends {
  FrontendKind kind = FrontendKind::kAuto;
  std::unique_ptr<WindowFrontend> window;
  std::unique_ptr<TerminalFrontend> terminal;

  Frontend* Start(const std::string& name, Charset encoding) {
    if (kind == FrontendKind::kWindow) return window.get();
    if (kind == FrontendKind::kTerminal) {
      terminal = TerminalFrontend::Open(name, encoding);
      return terminal.get();
    }
    return nullptr;
  }
};

// Picks the frontend as asked, or the best there is; an exit code when the asked one cannot be.
int ChooseFrontend(const LaunchOptions& options, const std::string& name, Frontends& out) {
  FrontendKind kind = options.frontend;
  std::string error;
  if (kind == FrontendKind::kWindow || (kind == FrontendKind::kAuto && HaveDisplay())) {
    out.window = WindowFrontend::Open(options.aspect, name, error);
    if (out.window) {
      kind = FrontendKind::kWindow;
    } else if (kind == FrontendKind::kWindow) {
      std::fprintf(stderr, "%s: cannot open the window: %s\n", name.c_str(), error.c_str());
      return 1;
    } else {
      std::fprintf(stderr, "%s: cannot open a window (%s)\n", name.c_str(), error.c_str());
    }
  }
  if (kind == FrontendKind::kAuto) {
    kind = TerminalFrontend::Usable() ? FrontendKind::kTerminal : FrontendKind::kHeadless;
    if (kind == FrontendKind::kHeadless) {
      std::fprintf(stderr, "%s: no display and no terminal; running headless\n", name.c_str());
    }
  }
  if (kind == FrontendKind::kTerminal && !TerminalFrontend::Usable()) {
    std::fprintf(stderr, "%s: the terminal frontend needs a terminal on standard input and output\n",
                 name.c_str());
    return 1;
  }
  out.kind = kind;
  return 0;
}

}  // namespace

int RunLauncher(int argc, char** argv, const Program& program, Frontend* watcher) {
  signals::IgnoreFileSizeSignal();  // the stand-in DOS reports a full disk instead
  const std::string name = BaseName(argc > 0 ? argv[0] : nullptr);
  LaunchOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(HelpText(name).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", name.c_str(), VORTAXIS_VERSION);
    return 0;
  }

  Session session;
  if (options.script) {
    ParsedScript script = LoadScript(*options.script);
    if (!script.ok()) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), script.error.c_str());
      return 2;
    }
    session.SetScript(std::move(script.actions), *options.script);
  }

  // From before the terminal goes raw until after it is itself again.
  std::optional<EndSignals> signals(std::in_place);
  Frontends frontends;
  if (const int failed = ChooseFrontend(options, name, frontends)) return failed;
  const FrontendKind kind = frontends.kind;
  if (options.wav && !session.OpenWav(*options.wav, static_cast<uint32_t>(kOplRate))) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), session.error().c_str());
    return 1;
  }
  std::optional<double> limit = options.maxSeconds;
  if (!limit && kind == FrontendKind::kHeadless) limit = kHeadlessLimitSeconds;
  if (limit) session.SetLimit(static_cast<uint64_t>(*limit * 1e9));

  MachineOptions machineOptions;
  machineOptions.realTime = kind != FrontendKind::kHeadless;
  machineOptions.soundBlasterPort = options.soundBlasterPort;
  machineOptions.opl = options.opl;
  RuntimeOptions runtimeOptions;
  runtimeOptions.args.push_back(argc > 0 && argv[0] ? argv[0] : name);
  runtimeOptions.args.insert(runtimeOptions.args.end(), options.words.begin(), options.words.end());

  // The script, captures and WAV go with every frontend; the session goes first.
  const Charset encoding = options.charset.value_or(cp437::CharsetFromLocale());
  // A locale that names neither charset a terminal is sent is said once before the screen takes
  // over and again when it is the terminal's own again, where it stays in sight.
  const std::string charsetNote = options.charset ? std::string() : cp437::LocaleCharsetNote();
  if (!charsetNote.empty() && kind == FrontendKind::kTerminal)
    std::fprintf(stderr, "%s: %s\n", name.c_str(), charsetNote.c_str());
  FrontendList frontend{&*signals, &session, frontends.Start(name, encoding), watcher};
  Machine machine(machineOptions, frontend);
  Runtime runtime(machine, runtimeOptions);
  const auto wallStart = std::chrono::steady_clock::now();
  int code = runtime.Run(program);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  frontends = Frontends{};  // the terminal is itself again before the screen is printed
  signals.reset();
  if (!charsetNote.empty() && isatty(STDOUT_FILENO)) std::fprintf(stderr, "%s: %s\n", name.c_str(), charsetNote.c_str());
  const Frame screen = machine.Screen();
  if (const std::string note = session.AfterEnd(screen); !note.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), note.c_str());
  }

  PrintFinalScreen(screen, encoding);
  if (options.stats) {
    const double emulated = static_cast<double>(machine.NowNs()) / 1e9;
    std::fprintf(stderr, "%s: emulated %.3f s in %.3f s of wall time (%.1f times real time)\n",
                 name.c_str(), emulated, wall, wall > 0 ? emulated / wall : 0.0);
  }
  if (const std::string failure = session.Finish(); !failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.c_str());
    code = 1;  // what was asked for (a capture, the sound file) did not happen
  }
  return code;
}

}  // namespace pc
