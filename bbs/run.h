// One run of a loaded door module for the caller, and the report of what it left behind.
#pragma once
#include <memory>

#include "bbs/line.h"
#include "bbs/loader.h"
#include "bbs/options.h"

namespace bbs {

// The line of a caller at this process's standard input and output: the local terminal in raw mode when
// either is a terminal, else the descriptors as they are.
std::unique_ptr<Line> LocalLine(const HostOptions& options);

// The command line as one caller of a server has it: no terminal of the host's own, a guest unless --user
// names someone, and without --seed random numbers of its own.
CommandLine ForServersCaller(const CommandLine& command);

// Runs the door for the caller on line, which it gives back (the terminal as it was) before the report. The
// host's exit code: 0, or 1 under --strict when the module kept a block or a file or misused a service.
int RunDoor(const CommandLine& command, LoadedModule& module, std::unique_ptr<Line> line);

}  // namespace bbs
