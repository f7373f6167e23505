// The caller's line under the real host and module: a caller who stops reading, one whose side of the line
// closes while nothing is being sent, output faster than a terminal shows, and the terminal's modes changed
// behind the host's back while it was stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count.h"
#include "door_fixtures.h"
#include "pty_terminal.h"

namespace {

using doortest::Count;
using doortest::Fixture;
using doortest::PtyRun;
using doortest::TempHome;
using testing::HasSubstr;
using testing::Not;

// The door at row 24 with one animation file and BACKDROP.ANS.
std::vector<std::string> DoorArgs(const std::string& home, const std::vector<std::string>& options = {}) {
  return doortest::DoorArgs(home, {"24", "1", "BACKDROP.ANS"}, options);
}

void ExpectNothingKept(const PtyRun& run) {
  EXPECT_THAT(run.Stderr(), Not(HasSubstr("kept")));
  EXPECT_THAT(run.Stderr(), Not(HasSubstr("open")));
  EXPECT_THAT(run.Stderr(), Not(HasSubstr("ERROR")));  // sanitizer reports
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The caller stops reading while the host still sends a backdrop far larger than the terminal's buffer. A
// signal, the idle limit or the send time-out still ends the door through its end steps.
TEST(CallerLine, AStalledCallerStillEndsTheDoor) {
  std::string art;
  for (int i = 0; i < 6000; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::string(40, '\xdb') + "\r\n";
  struct Case {
    const char* name;
    int signal;
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      {"SIGTERM", SIGTERM, {}, "the door ended: SIGTERM"},
      {"SIGHUP", SIGHUP, {}, "the door ended: hung up (SIGHUP)"},
      {"idle limit", 0, {"--idle", "1"}, "the door ended: idle for 1 s"},
      {"send time-out", 0, {"--send-timeout", "1"}, "the door ended: took no output for 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.Write("BACKDROP.ANS", art);
    home.Write("ENTERS/ENTER1.ANS", "1 N 0 1\r\nSTILL\r\n");
    PtyRun run(DoorArgs(home.path().string(), c.options));
    run.StopReading();
    run.PumpUntil([] { return false; }, 300);  // the terminal's buffer fills, the host is held
    if (c.signal) kill(run.pid(), c.signal);
    EXPECT_EQ(run.WaitExit(5000), 0) << run.Stderr();
    EXPECT_THAT(run.Stderr(), HasSubstr(c.reason));
    ExpectNothingKept(run);
  }
}

// doorhost over three pipes (standard input, output and error), as a BBS that runs it with its own
// descriptors would.
struct PipedDoor {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // the test's ends
};

PipedDoor StartPiped(const std::vector<std::string>& options = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  std::vector<std::string> args{DOORHOST_PATH, "--charset", "cp437"};
  for (const std::string& a : DoorArgs(Fixture("static"), options)) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int fd : {in[0], out[1], err[1]}) close(fd);
  return {pid, in[1], out[0], err[0]};
}

// Waits for the door's end until `deadline`, doing `meanwhile` between looks, then kills it: its pid when it
// ended by itself (else 0), with its status.
pid_t Reap(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status,
           const std::function<void()>& meanwhile = [] { usleep(10000); }) {
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) meanwhile();
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return done;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// The caller's side closes during the still frame, after which the door sends nothing more: the key poll
// notices, as a modem's carrier detect would. Here the output's reader goes while the input stays open.
TEST(CallerLine, OutputClosedDuringTheStillFrameEndsTheDoor) {
  const PipedDoor door = StartPiped();
  ASSERT_GT(door.pid, 0);
  std::string seen;
  const auto start = std::chrono::steady_clock::now();
  while (seen.find("STILL") == std::string::npos && SecondsSince(start) < 10) {
    pollfd p{door.out, POLLIN, 0};
    char buf[4096];
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(door.out, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  ASSERT_THAT(seen, HasSubstr("STILL"));
  close(door.out);
  int status = 0;
  const pid_t done = Reap(door.pid, start + std::chrono::seconds(10), status);
  const std::string errors = ReadAll(door.err);
  close(door.err);
  close(door.in);
  ASSERT_EQ(done, door.pid) << "the host did not notice";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_THAT(errors, HasSubstr("the door ended: output closed"));
}

// A caller whose input is a stream of NUL bytes (standard input from /dev/zero, a client sending NULs) gives
// the door no key, while the input is always there to read: the NULs count as no key for the idle limit
// either, and a real key behind them still ends the door. (What such a stream costs the host is
// doorhost_figure's to say.)
TEST(CallerLine, AStreamOfNulBytesIsNoKey) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool key;  // a key after a second of NULs
    const char* reason;
  } cases[] = {
      {"then a key", {}, true, "the door ended after a key"},
      {"idle limit", {"--idle", "1"}, false, "the door ended: idle for 1 s"},
  };
  // the door may end (its idle limit) while NULs are still being written to it
  const auto old_pipe_action = signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PipedDoor door = StartPiped(c.options);
    ASSERT_GT(door.pid, 0);
    for (int fd : {door.in, door.out}) fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string zeros(65536, '\0');
    const auto start = std::chrono::steady_clock::now();
    bool key_sent = false;
    // NULs as fast as the host takes them (with a key after a second, where the case has one), the door's
    // output drained meanwhile
    const auto feed = [&] {
      char drain[4096];
      while (read(door.out, drain, sizeof drain) > 0) {
      }
      pollfd p{door.in, POLLOUT, 0};
      if (key_sent) {
        usleep(10000);
      } else if (c.key && SecondsSince(start) >= 1) {
        key_sent = poll(&p, 1, 100) > 0 && write(door.in, "x", 1) == 1;
      } else if (write(door.in, zeros.data(), zeros.size()) <= 0) {
        poll(&p, 1, 5);
      }
    };
    int status = 0;
    const pid_t done = Reap(door.pid, start + std::chrono::seconds(10), status, feed);
    const std::string errors = ReadAll(door.err);
    for (int fd : {door.in, door.out, door.err}) close(fd);
    ASSERT_EQ(done, door.pid) << "the door did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
    EXPECT_THAT(errors, HasSubstr(c.reason));
  }
  signal(SIGPIPE, old_pipe_action);
}

// Pauses of 0 or below play with no delay at all, unlimited and at a line's speed, and a key still ends
// them. (How fast they go out is the pacer's rule, whose tests give it the times, and doorhost_figure's
// figure.)
TEST(CallerLine, PausesOfZeroAndBelowPlayAndAKeyEndsThem) {
  struct Case {
    const char* name;
    const char* pause;
    std::vector<std::string> options;
  } cases[] = {{"pause 0, unlimited", "0", {}}, {"pause -3, 2400 bps", "-3", {"--bps", "2400"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.Write("BACKDROP.ANS", "BACKDROP\r\n");
    home.Write("ENTERS/ENTER1.ANS", std::string("3 N ") + c.pause + " 1\r\nAAAA\r\nBBBB\r\nCCCC\r\n");
    PtyRun run(DoorArgs(home.path().string(), c.options));
    ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("AAAA") != std::string::npos; })) << run.Stderr();
    // the frames after the first, in turn
    ASSERT_TRUE(run.PumpUntil([&] {
      const std::string& out = run.Output();
      const size_t third = out.find("CCCC", out.find("BBBB", out.find("AAAA")));
      return third != std::string::npos && out.find("AAAA", third) != std::string::npos;
    })) << run.Stderr();
    run.Send("x");
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    ExpectNothingKept(run);
  }
}

// Stopped from outside and its terminal set back to line mode with echo meanwhile (as a shell does for a
// stopped job), the host puts raw mode back when it is continued: a key still ends the door.
TEST(CallerLine, RawModeComesBackWhenContinued) {
  PtyRun run(DoorArgs(Fixture("static")));
  ASSERT_TRUE(run.PumpUntil([&] { return run.Row(23).find("STILL") != std::string::npos; }));
  kill(run.pid(), SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(run.pid(), &status, WUNTRACED), run.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  termios cooked = run.Modes();
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  run.SetModes(cooked);
  kill(run.pid(), SIGCONT);
  EXPECT_TRUE(run.PumpUntil([&] { return (run.Modes().c_lflag & (ICANON | ECHO)) == 0; }, 3000));
  run.Send("x");
  EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
  EXPECT_TRUE(run.ScreenBlank());
  ExpectNothingKept(run);
}

}  // namespace
