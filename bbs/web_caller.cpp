#include "bbs/web_caller.h"

#include <memory>
#include <utility>

#include "bbs/caller.h"
#include "bbs/loader.h"
#include "bbs/log.h"
#include "bbs/run.h"
#include "bbs/websocket_line.h"

namespace bbs {

namespace {

constexpr int kOpenMs = 1500;     // for the browser's side of the handshake and the page's size
constexpr int kFarewellMs = 2000; // for the words of a caller turned away to go out

}  // namespace

int ServeWebCaller(const CommandLine& command, WebUpgrade upgrade) {
  ModuleLoad load = LoadModule(command.module);
  if (!load.module) {
    HostLog("%s", load.error.c_str());
    return 2;
  }
  auto line = std::make_unique<WebSocketLine>(upgrade.fd.Release(), std::move(upgrade.bytes));
  if (!line->Open(kOpenMs)) return 0;  // the browser went before the door could start; the log says why
  return RunDoor(ForServersCaller(command), *load.module, std::move(line));
}

int TurnAwayWebCaller(WebUpgrade upgrade, const char* words) {
  WebSocketLine line(upgrade.fd.Release(), std::move(upgrade.bytes));
  if (!line.Open(kOpenMs)) return 0;
  const std::string text = std::string(words) + "\r\n";
  line.Send(text);
  // the words are on their way once the line has room again; the close says them once more
  const int64_t until = NowMicros() + int64_t{kFarewellMs} * 1000;
  while (!line.Wait(100, true, false).room && line.GoneReason().empty() && NowMicros() < until) {
  }
  line.SetFarewell(words);
  return 0;
}

}  // namespace bbs
