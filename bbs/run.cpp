#include "bbs/run.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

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

int RunDoor(const CommandLine& line, LoadedModule& module) {
  ModuleHeaderRecord& header = module.header();
  const HostOptions& options = line.host;
  // The door's words: its name first, as a DOS host would pass it.
  std::vector<std::string> texts{line.module};
  texts.insert(texts.end(), line.words.begin(), line.words.end());
  std::vector<char*> words;
  for (std::string& t : texts) words.push_back(t.data());
  words.push_back(nullptr);

  Host host(options);
  host.Attach(header);
  EnterRawMode(options.in_fd);
  if (header.startupRunner) header.startupRunner();
  const int result = header.moduleEntry(static_cast<int>(words.size() - 1), words.data());
  if (header.exitRunner) header.exitRunner();
  host.Flush();
  // The door ends with its own colours set, and a frame may have hidden the cursor: the shell after us gets
  // the terminal's defaults back.
  constexpr std::string_view kTerminalDefaults = "\x1b[0m\x1b[?25h";
  if (isatty(options.out_fd))
    [[maybe_unused]] const ssize_t n = ::write(options.out_fd, kTerminalDefaults.data(), kTerminalDefaults.size());
  RestoreTerminal();

  if (result != 0) HostLog("the module returned %d", result);
  if (!host.GoneReason().empty()) HostLog("the caller left (%s)", host.GoneReason().c_str());
  const bool left_anything = Report(host.Finish());
  return line.strict && left_anything ? 1 : 0;
}

}  // namespace bbs
