#include "bbs/run.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bbs/caller.h"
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
  for (const std::string& f : report.told_refused)
    HostLog("the door told the caller it could not open %s", SysopText(f).c_str());
  return report.blocks_kept || !report.files_open.empty() || report.misuses || !report.told_refused.empty();
}

}  // namespace

std::unique_ptr<Line> LocalLine(const HostOptions& options) {
  InstallSignalHandlers();  // before raw mode, so that no signal can leave the terminal raw
  if (isatty(options.in_fd) || isatty(options.out_fd))
    return std::make_unique<LocalTerminal>(options.in_fd, options.out_fd, options.charset,
                                           options.local_keyboard && options.bps == 0);
  return std::make_unique<FdLine>(options.in_fd, options.out_fd, options.charset);
}

CommandLine ForServersCaller(const CommandLine& command) {
  CommandLine one = command;
  one.host.in_fd = one.host.out_fd = -1;  // no local terminal in this
  one.host.guest = !command.user_given;  // whoever calls is nobody the users base knows, unless the sysop says
  one.host.local_keyboard = false;
  if (!command.seed_given)
    one.host.seed = static_cast<uint32_t>(NowMicros()) ^ (static_cast<uint32_t>(getpid()) << 16);
  return one;
}

int RunDoor(const CommandLine& command, LoadedModule& module, std::unique_ptr<Line> line) {
  ModuleHeaderRecord& header = module.header();
  const HostOptions& options = command.host;
  // The door's words: its name first, as a DOS host would pass it.
  std::vector<std::string> texts{command.module};
  texts.insert(texts.end(), command.words.begin(), command.words.end());
  std::vector<char*> words;
  for (std::string& t : texts) words.push_back(t.data());
  words.push_back(nullptr);

  InstallSignalHandlers();
  LimitLogToOneCaller();
  HoldLogWhileOn(options.out_fd);
  int result = 0;
  std::string how;
  HostReport report;
  {
    Host host(options, *line);
    host.Attach(header);
    std::string said;
    for (const std::string& w : command.words) said += " " + SysopText(w);
    // an installed module found by its bare name is named with where it lies
    std::string name = command.module;
    if (module.file() != name && module.file() != "./" + name) name += " (" + module.file() + ")";
    HostLog("%s starts for %s, %s%s", name.c_str(), SysopText(host.UserName()).c_str(),
            said.empty() ? "without words" : "words:", said.c_str());
    host.caller().WarnIfSmall();
    if (header.startupRunner) header.startupRunner();
    result = header.moduleEntry(static_cast<int>(words.size() - 1), words.data());
    if (header.exitRunner) header.exitRunner();
    how = host.caller().EndCause();
    // The door ends with its own colours set, and a frame may have hidden the cursor: the shell after us
    // gets the terminal's defaults back.
    host.caller().Finish(isatty(options.out_fd) ? kTerminalDefaults : "");
    report = host.Finish();
  }
  line.reset();  // the terminal as it was
  ReleaseLog();
  FlushLog();

  if (result != 0) HostLog("the module returned %d", result);
  HostLog("the door ended%s%s", how.starts_with("after") || how.starts_with("by") ? " " : ": ", how.c_str());
  const bool left_anything = Report(report);
  FlushLog();
  return command.strict && left_anything ? 1 : 0;
}

}  // namespace bbs
