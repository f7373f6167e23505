// "doorhost check [OPTIONS] [--] MODULE [WORDS...]": what a caller of this command line would meet, found
// before any caller does. The module loads; for klavo's words the row is on the screen, the backdrop is
// found, and ENTERS\ENTER1.ANS ... ENTER<n>.ANS are plain files inside the home whose first lines the door
// can play (frame count, mode, pause, column on the screen); the users base and its index agree. Each
// finding is one line on standard output.
#pragma once

namespace bbs {

// args: the words after "check", the options and words of a run. Exit codes: 0 when a caller would meet no
// problem, 1 when one would, 2 for a usage error.
int RunHomeCheck(int argc, const char* const* argv);

}  // namespace bbs
