#include "pc/frontend/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace pc {
namespace {

bool ParsePort(std::string_view text, std::optional<uint16_t>& port) {
  if (text == "none") {
    port.reset();
    return true;
  }
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (const char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  if (value == 0 || value > 0xFFF0) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 1e7;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, LaunchOptions& options, std::string& error) {
  options = LaunchOptions{};
  bool wordsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (wordsOnly || arg.size() < 2 || arg[0] != '-') {
      options.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      wordsOnly = true;
      continue;
    }
    if (arg == "-h") {
      options.help = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      error = "unknown option " + arg + " (see --help; program words that start with - go after --)";
      return false;
    }
    std::string name = arg, value;
    bool hasValue = false;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        error = name + " needs a value (see --help)";
        return false;
      }
      value = argv[++i];
      return true;
    };
    const auto flag = [&]() {
      if (hasValue) error = name + " takes no value";
      return !hasValue;
    };
    if (name == "--help") {
      if (!flag()) return false;
      options.help = true;
    } else if (name == "--version") {
      if (!flag()) return false;
      options.version = true;
    } else if (name == "--stats") {
      if (!flag()) return false;
      options.stats = true;
    } else if (name == "--frontend") {
      if (!takeValue()) return false;
      if (value == "window") options.frontend = FrontendKind::kWindow;
      else if (value == "terminal") options.frontend = FrontendKind::kTerminal;
      else if (value == "headless") options.frontend = FrontendKind::kHeadless;
      else {
        error = "--frontend: unknown frontend '" + value + "' (window, terminal or headless)";
        return false;
      }
    } else if (name == "--script") {
      if (!takeValue()) return false;
      options.script = value;
    } else if (name == "--wav") {
      if (!takeValue()) return false;
      options.wav = value;
    } else if (name == "--max-seconds") {
      if (!takeValue()) return false;
      double s = 0;
      if (!ParseSeconds(value, s)) {
        error = "--max-seconds: '" + value + "' is not a number of seconds above 0";
        return false;
      }
      options.maxSeconds = s;
    } else if (name == "--sound-blaster") {
      if (!takeValue()) return false;
      if (!ParsePort(value, options.soundBlasterPort)) {
        error = "--sound-blaster: '" + value + "' is not a port (e.g. 0x220 or 220) or none";
        return false;
      }
    } else if (name == "--charset") {
      if (!takeValue()) return false;
      const auto charset = cp437::CharsetNamed(value);
      if (!charset) {
        error = "--charset: unknown charset '" + value + "' (cp437 or utf8)";
        return false;
      }
      options.charset = *charset;
    } else if (name == "--opl") {
      if (!takeValue()) return false;
      const auto chip = OplChipNamed(value);
      if (!chip) {
        error = "--opl: unknown chip emulation '" + value + "' (nuked or woody)";
        return false;
      }
      options.opl = *chip;
    } else if (name == "--aspect") {
      if (!takeValue()) return false;
      if (value == "4:3" || value == "crt") options.aspect = Aspect::kCrt;
      else if (value == "1:1" || value == "square") options.aspect = Aspect::kSquare;
      else {
        error = "--aspect: unknown aspect '" + value + "' (4:3 or 1:1)";
        return false;
      }
    } else {
      error = "unknown option " + name + " (see --help)";
      return false;
    }
  }
  return true;
}

std::string HelpText(const std::string& name) {
  return "Usage: " + name + " [options] [--] [program words...]\n"
         "Runs " + name + " on a stand-in VGA PC with an AdLib and a Sound Blaster.\n"
         "\n"
         "Options:\n"
         "  --frontend window|terminal|headless\n"
         "                      where the PC shows itself. Default: a window when a display is\n"
         "                      there, else the terminal (else headless).\n"
         "  --aspect 4:3|1:1    window: stretch the 720x400 picture to the 4:3 of a CRT, or\n"
         "                      keep square pixels with whole-number scaling (the default).\n"
         "  --charset cp437|utf8\n"
         "                      terminal: send code page 437 bytes or UTF-8 (default: UTF-8\n"
         "                      when the locale's character set is UTF-8, else code page 437).\n"
         "  --sound-blaster PORT|none\n"
         "                      base port of the Sound Blaster card, in hex (0x220 or 220;\n"
         "                      default 0x220), or none for a PC without one.\n"
         "  --script FILE       feed keys and take captures as the script says, in emulated\n"
         "                      time (made for headless runs; works in every frontend).\n"
         "  --opl nuked|woody   whose emulation makes the AdLib's sound: Nuked OPL3, exact to\n"
         "                      the chip (the default), or the DOSBox emulator AdPlug ships,\n"
         "                      which costs a fraction of it.\n"
         "  --wav FILE          write the sound to FILE (16-bit mono PCM, 49716 Hz).\n"
         "  --max-seconds N     end the program through its own end path once N seconds of\n"
         "                      emulated time have passed and the script is through, its\n"
         "                      last wait included (headless default 600).\n"
         "  --stats             at the end, print emulated and wall-clock seconds to stderr.\n"
         "  --version           print the program's name and version.\n"
         "  -h, --help          show this text.\n"
         "\n"
         "Words that are not options are the program's command line (e.g. /#); words that\n"
         "start with - go after --.\n"
         "\n"
         "Script: one command a line; blank lines are skipped, and a # that starts a word\n"
         "begins a comment (type writes \\# as #).\n"
         "  wait 500ms | wait 2s    let emulated time pass\n"
         "  press KEY               make, 60 ms, break, 40 ms (KEY may be Ctrl+C, Shift+Tab, ...)\n"
         "  hold KEY 2s             make, the keyboard's repeats (500 ms, then 10.9/s), break\n"
         "  type TEXT               each character pressed in turn, with Shift where needed\n"
         "  shot FILE.png           the next frame as a 720x400 PNG (the name ends in .png)\n"
         "  text FILE.txt           what the screen shows as 25 lines of UTF-8 text\n"
         "  ctrlbreak               Ctrl+Break\n"
         "After the program's end, captures still to come show the screen it left.\n"
         "Keys: Esc Enter Backspace Tab Space Up Down Left Right Home End PgUp PgDn Ins Del\n"
         "      F1-F12, A-Z, 0-9, Shift Ctrl Alt RShift RCtrl RAlt CapsLock NumLock KpEnter.\n"
         "\n"
         "Keys in the window: Alt+Enter switches full screen; Ctrl+Break (Ctrl+Pause) breaks.\n"
         "Keys in the terminal: Ctrl+C is Ctrl+Break; Ctrl+\\ ends the program as closing the\n"
         "window does.\n";
}

}  // namespace pc
