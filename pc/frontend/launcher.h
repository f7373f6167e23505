// The executable's side of the stand-in PC: options, the frontend, the run, the screen left behind.
#pragma once

struct Program;

namespace pc {

// Runs the program on the stand-in PC as the command line says; returns the exit code
// (the program's own, 2 for a bad command line, 1 when the run could not go as asked).
int RunLauncher(int argc, char** argv, const Program& program);

}  // namespace pc
