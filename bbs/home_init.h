// "doorhost init": a new home set up from the sample home (the one installed in share/vortaxis/home, or
// another), only when the home is empty, so a sysop's files are never touched. The service runs it before
// each start.
#pragma once

namespace bbs {

// args: the words after "init". Exit codes: 0 the home was set up, or was not empty and is left as it is;
// 1 it could not be set up (what was copied is taken away again, so the next try starts afresh); 2 a usage
// error.
int RunHomeInit(int argc, const char* const* argv);

extern const char* const kInitUsage;

}  // namespace bbs
