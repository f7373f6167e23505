// "doorhost users ...": the sysop's tool for the users base (add a user, list them, check and rebuild the
// index).
#pragma once
#include <cstddef>
#include <string>

#include "bbs/userfile.h"

namespace bbs {

// args: the words after "users". Exit codes: 0 done; 1 the users base is damaged, busy, or could not be read
// or written; 2 a usage error or a user the base cannot take (a name too long, a duplicate).
int RunUsersTool(int argc, const char* const* argv);

extern const char* const kUsersUsage;

// A record as list shows it: its index, name, alias, flags and attributes ("deleted" for bit 0).
std::string ListLine(size_t k, const UserRecord& record);

}  // namespace bbs
