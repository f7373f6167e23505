// One run of a loaded door module for the caller, and the report of what it left behind.
#pragma once
#include "bbs/loader.h"
#include "bbs/options.h"

namespace bbs {

// The host's exit code: 0, or 1 under --strict when the module kept a block or a file or misused a service.
int RunDoor(const CommandLine& command, LoadedModule& module);

}  // namespace bbs
