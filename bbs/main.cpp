// doorhost: loads a door module and runs it for the caller at this terminal, for the caller a BBS hands
// over, or for each caller over telnet.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/cp437.h"

#include "bbs/home_check.h"
#include "bbs/home_init.h"
#include "bbs/launch.h"
#include "bbs/loader.h"
#include "bbs/log.h"
#include "bbs/options.h"
#include "bbs/run.h"
#include "bbs/telnet_server.h"
#include "bbs/users_tool.h"
#include "common/project.h"
#include "common/signals.h"

int main(int argc, char** argv) {
  signals::IgnoreFileSizeSignal();  // the users tool, the log and a door's files all write files
  // "doorhost users ...", "init ...", "check ...": the sysop's tools; a module file of such a name is given as
  // ./users, ./init or ./check
  if (argc >= 2 && std::strcmp(argv[1], "users") == 0) return bbs::RunUsersTool(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "init") == 0) return bbs::RunHomeInit(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return bbs::RunHomeCheck(argc - 2, argv + 2);
  bbs::ParsedCommandLine parsed = bbs::ParseCommandLine(argc, argv);
  switch (parsed.kind) {
    case bbs::ParsedCommandLine::kHelp:
      std::fputs(bbs::kHelp, stdout);
      return 0;
    case bbs::ParsedCommandLine::kVersion:
      std::printf("doorhost %s\n", VORTAXIS_VERSION);
      return 0;
    case bbs::ParsedCommandLine::kError:
      std::fprintf(stderr, "doorhost: %s\n%s", parsed.error.c_str(), bbs::kUsage);
      return 2;
    case bbs::ParsedCommandLine::kRun:
      break;
  }
  bbs::CommandLine& command = parsed.line;
  if (!command.log.empty()) {
    std::string why;
    if (!bbs::OpenLogFile(command.log, why)) {
      std::fprintf(stderr, "doorhost: cannot write the log %s: %s\n", command.log.c_str(), why.c_str());
      return 2;
    }
  }
  if (command.telnet || command.web) return bbs::ServeCallers(command);

  auto fail = [&](const std::string& error) {
    std::fprintf(stderr, "doorhost: %s\n", error.c_str());
    if (!command.log.empty()) bbs::HostLog("%s", error.c_str());
    return 2;
  };
  bbs::ModuleLoad load = bbs::LoadModule(command.module);
  if (!load.module) return fail(load.error);
  // The sysop at this terminal, in a locale that names neither charset the terminal can be sent: said before
  // the door takes the screen, and again once the terminal is given back.
  const std::string charset_note = command.charset_given || command.stdio || !command.dropfile.empty() ||
                                           !isatty(command.host.out_fd)
                                       ? std::string()
                                       : cp437::LocaleCharsetNote();
  if (!charset_note.empty()) std::fprintf(stderr, "doorhost: %s\n", charset_note.c_str());
  std::string error;
  std::unique_ptr<bbs::Line> line = bbs::OneCallersLine(command, error);
  if (!line) return fail(error);
  const int code = bbs::RunDoor(command, *load.module, std::move(line));
  if (!charset_note.empty()) std::fprintf(stderr, "doorhost: %s\n", charset_note.c_str());
  return code;
}
