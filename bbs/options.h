// doorhost's command line: the host's options, the module and the door's words.
#pragma once
#include <string>
#include <vector>

#include "bbs/host.h"

namespace bbs {

struct CommandLine {
  HostOptions host;
  bool strict = false;             // what the module kept, or misused, fails the run
  std::string log;                 // the sysop's log file; empty: standard error
  std::string module;              // the module file as given
  std::vector<std::string> words;  // the door's words
};

struct ParsedCommandLine {
  enum Kind { kRun, kHelp, kError } kind = kError;
  CommandLine line;
  std::string error;  // for kError: what is wrong, one line
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The help text: what each option does.
extern const char* const kHelp;
// The first line of it, shown after a usage error.
extern const char* const kUsage;

}  // namespace bbs
