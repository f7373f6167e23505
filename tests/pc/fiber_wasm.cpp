// The fiber checks as a plain program, for the emscripten backend: built with emcc and run under
// node by the wasm test (tests/pc/CMakeLists.txt). Exit code 0 when every check passes.
#include <cstdio>
#include <cstdlib>

#include "tests/pc/fiber_checks.h"

int main() {
  int failed = 0;
  for (const auto& [name, check] : {std::pair{"takes turns", &fiber_checks::TakesTurns},
                                    std::pair{"catches on its own stack", &fiber_checks::CatchesOnItsOwnStack}}) {
    const std::string error = check();
    std::printf("%s: %s\n", name, error.empty() ? "ok" : error.c_str());
    failed += !error.empty();
  }
  std::exit(failed == 0 ? 0 : 1);  // a main that switched fibers has its return value lost under Asyncify
}
