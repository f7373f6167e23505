// The telnet line on its own, over a socket pair: a caller who closes at once, and one who floods the line
// with window sizes.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bbs/telnet_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// A caller who connects and closes before answering anything: the wait for the answers ends as soon as the
// end is read, and the line says the caller has gone.
TEST(TelnetLine, ACallerWhoClosesAtOnceEndsTheNegotiation) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  {
    bbs::TelnetLine line(fds[0], true, bbs::TelnetLine::Start::kOffer, std::nullopt, bbs::Charset::kCp437);
    char offers[256];
    ASSERT_GT(recv(fds[1], offers, sizeof offers, 0), 0);
    close(fds[1]);
    const auto start = Clock::now();
    line.Negotiate(10000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the wait ran to its time-out";
    unsigned char byte = 0;
    EXPECT_EQ(line.Receive(&byte, 1), -1);
    EXPECT_EQ(line.GoneReason(), "hung up");
  }
}

}  // namespace
