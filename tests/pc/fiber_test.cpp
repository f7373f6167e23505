// The program's stack: turns taken with the caller, and exceptions that stay on their stack.
#include "pc/fiber.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/pc/fiber_checks.h"

namespace {

TEST(Fiber, TakesTurnsWithItsCaller) {
  const std::string error = fiber_checks::TakesTurns();
  EXPECT_EQ(error, "");
}

TEST(Fiber, AnExceptionIsCaughtOnTheStackItWasThrownOn) {
  const std::string error = fiber_checks::CatchesOnItsOwnStack();
  EXPECT_EQ(error, "");
}

// A fiber's stack is as deep as it says: a recursion that uses most of it comes back.
int Depth(int n) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  return n == 0 ? frame[0] : Depth(n - 1) + 1 + (frame[0] - static_cast<char>(n));
}

TEST(Fiber, HasTheStackItWasMadeWith) {
  struct Deep {
    int reached = 0;
  } deep;
  pc::Fiber fiber(+[](void* arg) { static_cast<Deep*>(arg)->reached = Depth(600); }, &deep, 1 << 20);
  fiber.Resume();
  EXPECT_TRUE(fiber.Done());
  EXPECT_EQ(deep.reached, 600);
}

}  // namespace
