// "doorhost users ...": the sysop's tool for the users base (add a user, list them, check and rebuild the
// index).
#pragma once

namespace bbs {

// args: the words after "users". Exit codes: 0 done; 1 the users base is damaged, busy, or could not be read
// or written; 2 a usage error or a user the base cannot take (a name too long, a duplicate).
int RunUsersTool(int argc, const char* const* argv);

extern const char* const kUsersUsage;

}  // namespace bbs
