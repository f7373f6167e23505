// A web caller's process, which the server starts for an upgrade it took: the line opened on the connection,
// then the door run for the caller with the module loaded fresh; or, for a caller past the limit, only the
// words that all nodes are busy.
#pragma once
#include "bbs/options.h"
#include "bbs/web_http.h"

namespace bbs {

// The exit code of the caller's process: as RunDoor's, 2 when the module cannot be loaded.
int ServeWebCaller(const CommandLine& command, WebUpgrade upgrade);
int TurnAwayWebCaller(WebUpgrade upgrade, const char* words);

}  // namespace bbs
