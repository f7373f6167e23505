#include "bbs/run.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bbs/signals.h"
#include "bbs/terminal.h"

namespace bbs {

namespace {

// Says what the module left behind; true when it left anything or misused a service.
bool Report(const HostReport& report) {
  if (report.blocks_kept)
    HostLog("the module kept %zu block(s), %llu bytes", report.blocks_kept,
            static_cast<unsigned long long>(report.bytes_kept));
  for (const std::string& f : report.files_open) HostLog("the module left %s open", f.c_str());
  return report.blocks_kept || !report.files_open.empty() || report.misuses;
}

}  // namespace

int RunDoor(const CommandLine& command, LoadedModule& module) {
  ModuleHeaderRecord& header = module.header();
  const HostOptions& options = command.host;
  // The door's words: its name first, as a DOS host would pass it.
  std::vector<std::string> texts{command.module};
  texts.insert(texts.end(), command.words.begin(), command.words.end());
  std::vector<char*> words;
  for (std::string& t : texts) words.push_back(t.data());
  words.push_back(nullptr);

  InstallSignalHandlers();
  int result = 0;
  std::string gone;
  HostReport report;
  {
    std::unique_ptr<Line> line;
    if (isatty(options.in_fd) || isatty(options.out_fd))
      line = std::make_unique<LocalTerminal>(options.in_fd, options.out_fd, options.charset);
    else
      line = std::make_unique<FdLine>(options.in_fd, options.out_fd, options.charset);
    Host host(options, *line);
    host.Attach(header);
    if (header.startupRunner) header.startupRunner();
    result = header.moduleEntry(static_cast<int>(words.size() - 1), words.data());
    if (header.exitRunner) header.exitRunner();
    // The door ends with its own colours set, and a frame may have hidden the cursor: the shell after us
    // gets the terminal's defaults back.
    host.caller().Finish(isatty(options.out_fd) ? kTerminalDefaults : "");
    gone = host.GoneReason();
    report = host.Finish();
  }  // the host, then the line: the terminal as it was

  if (result != 0) HostLog("the module returned %d", result);
  if (!gone.empty()) HostLog("the caller left (%s)", gone.c_str());
  const bool left_anything = Report(report);
  return command.strict && left_anything ? 1 : 0;
}

}  // namespace bbs
