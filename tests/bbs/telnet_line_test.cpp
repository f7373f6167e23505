// The telnet line on its own, over a socket pair: a caller who closes at once, one who floods the line before
// the door starts, and one who asks without reading the answers.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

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

// A caller sending at full speed while the line waits for its answers: the line reads a chunk a frame (so
// the caller's sending stalls on full socket buffers), and of all that data only the first bytes wait for
// the door.
TEST(TelnetLine, BeforeTheDoorInputIsReadAtTheLinesPaceAndBounded) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  bbs::TelnetLine line(fds[0], false, bbs::TelnetLine::Start::kOffer, std::nullopt, bbs::Charset::kCp437);
  std::atomic<bool> stop = false;
  std::atomic<size_t> sent = 0;
  std::thread flood([&] {
    const std::string keys(65536, 'k');
    while (!stop) {
      pollfd p{fds[1], POLLOUT, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = send(fds[1], keys.data(), keys.size(), MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
    }
  });
  line.Negotiate(500);  // the caller never answers: the whole wait
  stop = true;
  flood.join();
  // Read flat out, half a second takes hundreds of megabytes; a chunk a frame, about 120 KB, and the socket
  // buffers hold a few hundred more.
  EXPECT_LT(sent.load(), size_t{4} << 20);
  unsigned char buffer[65536];
  EXPECT_EQ(line.Receive(buffer, sizeof buffer), static_cast<ssize_t>(bbs::TelnetLine::kMostEarlyInput));
  EXPECT_EQ(buffer[0], 'k');
  close(fds[0]);
  close(fds[1]);
}

// A client that asks (DO of an option the line refuses) by the megabyte and never reads: the answers the
// line keeps for it stay within a bound, instead of growing with every question.
TEST(TelnetLine, AnswersToAClientThatDoesNotReadAreBounded) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  size_t answers = 0;
  {
    bbs::TelnetLine line(fds[0], false, bbs::TelnetLine::Start::kInherited, std::nullopt, bbs::Charset::kCp437);
    std::string questions;
    for (int i = 0; i < 100000; ++i) questions += "\xff\xfd\x63";  // DO 99, refused with WONT 99
    line.TakeWire(questions);
    // now the client reads all the line has for it
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    char buffer[65536];
    for (int idle = 0; idle < 3;) {
      line.Wait(10, true, false);  // the line writes what it holds as room comes
      const ssize_t n = recv(fds[1], buffer, sizeof buffer, 0);
      if (n > 0) {
        answers += static_cast<size_t>(n);
        idle = 0;
      } else {
        ++idle;
      }
    }
  }
  EXPECT_GT(answers, 0u);
  EXPECT_LT(answers, size_t{300000}) << "every question answered: " << 3 * 100000 << " bytes";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
