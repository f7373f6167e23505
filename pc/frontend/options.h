// The launcher's command line. Options start with "--" ("-h" is --help); any other word that
// starts with a dash is an error, every other word (and everything after "--") goes to the
// program's own command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/frontend/screen_text.h"
#include "pc/opl.h"

namespace pc {

enum class FrontendKind { kAuto, kWindow, kTerminal, kHeadless };
enum class Aspect { kSquare, kCrt };  // square pixels with integer scaling, or the 4:3 of a CRT

struct LaunchOptions {
  FrontendKind frontend = FrontendKind::kAuto;
  std::optional<std::string> script;
  std::optional<std::string> wav;
  std::optional<double> maxSeconds;
  std::optional<uint16_t> soundBlasterPort = 0x220;
  std::optional<Charset> charset;  // the terminal's; nullopt: as the locale says
  OplChip opl = OplChip::kNuked;
  Aspect aspect = Aspect::kSquare;
  bool stats = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> words;  // the program's command line
};

// Parses argv[1..]; false with a message naming the bad option.
bool ParseOptions(int argc, const char* const* argv, LaunchOptions& options, std::string& error);

// The text of --help for a program called name.
std::string HelpText(const std::string& name);

}  // namespace pc
