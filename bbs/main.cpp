// doorhost: loads a door module and runs it for the caller at this terminal.
#include <cstdio>
#include <cstring>

#include "bbs/loader.h"
#include "bbs/log.h"
#include "bbs/options.h"
#include "bbs/run.h"
#include "bbs/users_tool.h"

int main(int argc, char** argv) {
  // "doorhost users ...": the sysop's tool; a module file named users is given as ./users
  if (argc >= 2 && std::strcmp(argv[1], "users") == 0) return bbs::RunUsersTool(argc - 2, argv + 2);
  const bbs::ParsedCommandLine parsed = bbs::ParseCommandLine(argc, argv);
  switch (parsed.kind) {
    case bbs::ParsedCommandLine::kHelp:
      std::fputs(bbs::kHelp, stdout);
      return 0;
    case bbs::ParsedCommandLine::kError:
      std::fprintf(stderr, "doorhost: %s\n%s", parsed.error.c_str(), bbs::kUsage);
      return 2;
    case bbs::ParsedCommandLine::kRun:
      break;
  }
  if (!parsed.line.log.empty()) {
    std::string why;
    if (!bbs::OpenLogFile(parsed.line.log, why)) {
      std::fprintf(stderr, "doorhost: cannot write the log %s: %s\n", parsed.line.log.c_str(), why.c_str());
      return 2;
    }
  }
  bbs::ModuleLoad load = bbs::LoadModule(parsed.line.module);
  if (!load.module) {
    std::fprintf(stderr, "doorhost: %s\n", load.error.c_str());
    if (!parsed.line.log.empty()) bbs::HostLog("%s", load.error.c_str());
    return 2;
  }
  return bbs::RunDoor(parsed.line, *load.module, bbs::LocalLine(parsed.line.host));
}
