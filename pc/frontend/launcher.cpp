#include "pc/frontend/launcher.h"

#include <cstdio>

namespace pc {

int RunLauncher(int, char**, const Program&) {
  std::fputs("the stand-in PC is not ready yet\n", stderr);
  return 1;
}

}  // namespace pc
