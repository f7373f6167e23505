#!/bin/sh
# The stand-in PC's floors, from their includes: the machine (pc/ and pc/fiber/) includes
# nothing of the runtime (pc/runtime/, the program's pc/dos.h) or of the frontends
# (pc/frontend/); the runtime nothing of the frontends; the program (apply/) pc/dos.h alone.
#   floors_test.sh SOURCE_DIR
cd "$1" || exit 1
failed=0
# climbs PATTERN FILES...: prints the includes of FILES that match PATTERN
climbs() {
  pattern=$1
  shift
  grep -Hn '^#include "' "$@" | grep -E "$pattern" && failed=1
}
climbs '"pc/(runtime/|dos\.h|frontend/)' pc/*.h pc/*.cpp pc/fiber/*.cpp
climbs '"pc/frontend/' pc/runtime/*
grep -rHn '^#include "pc/' apply | grep -v '"pc/dos\.h"' && failed=1
[ $failed -eq 0 ] && echo "every include keeps to its floor"
exit $failed
