// The executable's side of the stand-in PC: options, the frontend, the run, the screen left behind.
#pragma once

struct Program;

namespace pc {

class Frontend;

// Runs the program on the stand-in PC as the command line says; returns the exit code
// (the program's own, 2 for a bad command line, 1 when the run could not go as asked).
// watcher: one more frontend beside the run's own, shown every frame (tests watch a run
// through it); nullptr for none.
int RunLauncher(int argc, char** argv, const Program& program, Frontend* watcher = nullptr);

}  // namespace pc
