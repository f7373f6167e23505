// A program that owns its terminal, stopped from outside (SIGTSTP) and continued (SIGCONT), as a
// shell's job is: the terminal is given back before the stop and taken again afterwards.
#pragma once

namespace job_control {

// From now on: leave runs before a SIGTSTP stops the process, resume once it goes on, and also on a
// SIGCONT after a stop no handler sees (SIGSTOP). Both must be async-signal-safe.
void Install(void (*leave)(), void (*resume)());

}  // namespace job_control
