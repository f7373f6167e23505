// The caller's line under the real host and module: a caller who stops reading, one whose side of the line
// closes while nothing is being sent, output faster than a terminal shows, and the terminal's modes changed
// behind the host's back while it was stopped.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// The caller's side closes during the still frame, after which the door sends nothing more: the key poll
// notices, as a modem's carrier detect would. Here the output's reader goes while the input stays open.
TEST(CallerLine, OutputClosedDuringTheStillFrameEndsTheDoor) {
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  std::vector<std::string> args{DOORHOST_PATH, "--charset", "cp437"};
  for (const std::string& a : DoorArgs(Fixture("static"))) args.push_back(a);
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
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::string seen;
  const auto start = std::chrono::steady_clock::now();
  while (seen.find("STILL") == std::string::npos && SecondsSince(start) < 10) {
    pollfd p{out[0], POLLIN, 0};
    char buf[4096];
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  ASSERT_THAT(seen, HasSubstr("STILL"));
  close(out[0]);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && SecondsSince(start) < 10) usleep(10000);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string errors;
  char buf[4096];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) errors.append(buf, static_cast<size_t>(n));
  close(err[0]);
  close(in[1]);
  ASSERT_EQ(done, pid) << "the host did not notice";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_THAT(errors, HasSubstr("the door ended: output closed"));
}

// Pauses of 0 or below play with no delay at all. The host sends at most one frame of output a terminal
// refresh (60 a second), or what the line's speed allows with --bps: upper bounds only, which a slow
// machine meets all the more.
TEST(CallerLine, OutputFasterThanATerminalShowsIsPaced) {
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
    const size_t bytes_before = run.Output().size();
    const size_t frames_before = Count(run.Output(), "\x1b[K");
    const auto start = std::chrono::steady_clock::now();
    run.PumpUntil([] { return false; }, 1000);
    const double seconds = SecondsSince(start);
    const size_t bytes = run.Output().size() - bytes_before;
    const size_t frames = Count(run.Output(), "\x1b[K") - frames_before;
    EXPECT_GT(frames, 0u);
    if (c.options.empty()) {
      EXPECT_LE(static_cast<double>(frames), 60 * seconds + 5) << bytes << " bytes";
    } else {
      EXPECT_LE(static_cast<double>(bytes), 240 * seconds + 64) << frames << " frames";
    }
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
