// The terminal frontend on a real pseudo-terminal, read back through libvterm.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "run_helpers.h"
#include "tests/frontend/pty_child.h"

namespace frontend_test {
namespace {

struct PtyRun {
  int status = -1;
  std::string output;
  termios before{}, after{};
};

// The terminal's size, the environment on top of a UTF-8 terminal of 24-bit colour, and more options.
struct PtySetup {
  unsigned short rows = 25, cols = 80;
  std::vector<std::pair<std::string, std::string>> env;  // an empty value unsets
  std::vector<std::string> args;
};

// Runs a program (the demo unless told) in the terminal frontend on a fresh pty; writes keys
// once it has drawn, or sends the signal instead when one is given (`signals` times, 300 ms
// apart).
PtyRun RunOnPty(const std::string& keys, int signal = 0, const Program& program = demo::kDemo, int signals = 1,
                const PtySetup& setup = {}) {
  PtyRun run;
  winsize size{setup.rows, setup.cols, 0, 0};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  // The modes as the terminal has them before the child can switch it to raw mode.
  tcgetattr(master, &run.before);
  const pid_t pid = fork();
  if (pid == 0) {
    pty_test::BecomeTerminalChild(master, slave);
    for (const auto& [name, value] : setup.env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    demo::Reset();
    std::vector<std::string> args = {"demo", "--frontend", "terminal", "--max-seconds", "20"};
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    _exit(pc::RunLauncher(static_cast<int>(args.size()), argv.data(), program));
  }
  close(slave);
  const auto start = std::chrono::steady_clock::now();
  bool sent = false;
  int signalsLeft = signal ? signals : 0;
  long lastSignalMs = 0;
  while (true) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Once the program draws, the terminal is raw and the run has begun.
    if (!sent && run.output.find("demo") != std::string::npos) {
      sent = true;
      if (!signal && write(master, keys.data(), keys.size()) < 0) break;
    }
    if (sent && signalsLeft > 0 && (signalsLeft == signals || ms - lastSignalMs >= 300)) {
      kill(pid, signal);
      --signalsLeft;
      lastSignalMs = ms;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {  // the child is gone and its side closed
        waitpid(pid, &run.status, 0);
        tcgetattr(master, &run.after);
        break;
      }
      run.output.append(buffer, static_cast<size_t>(n));
    }
    if (waitpid(pid, &run.status, WNOHANG) == pid) {
      tcgetattr(master, &run.after);
      // Whatever is still buffered.
      char buffer[4096];
      ssize_t n;
      while (poll(&p, 1, 50) > 0 && (n = read(master, buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<size_t>(n));
      }
      break;
    }
    if (ms > 15000) {
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      break;
    }
  }
  close(master);
  return run;
}

std::string Row(VTermScreen* screen, int row, int cols = 80) {
  std::string text;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    cp437::AppendUtf8(text, cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct Screen {
  explicit Screen(const std::string& bytes, int rows = 25, int cols = 80) : vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
  }
  ~Screen() { vterm_free(vt); }
  VTerm* vt;
  VTermScreen* screen;
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

TEST(TerminalFrontend, DrawsTheScreenReadsKeysAndLeavesTheTerminalAsItWas) {
  const PtyRun run = RunOnPty("q");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // Drawn in the alternate screen, in the DAC's colours (white on blue).
  EXPECT_NE(run.output.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(run.output.find("\x1b[38;2;255;255;255;48;2;0;0;170m"), std::string::npos);
  EXPECT_NE(run.output.find("\u25A0 demo \u263A"), std::string::npos);
  // Afterwards: the normal screen with the program's last screen printed on it.
  Screen term(run.output);
  EXPECT_EQ(Row(term.screen, 0), "\u25A0 demo \u263A\u2302\u2591");
  EXPECT_EQ(Row(term.screen, 2), "third");
  EXPECT_TRUE(SameMode(run.before, run.after));
}

// The demo's first line, white on blue, as each terminal is sent it: the colours at the depth
// COLORTERM and TERM tell, the characters in the locale's encoding unless --charset says.
TEST(TerminalFrontend, ColoursAndCharactersAsTheTerminalTakesThem) {
  struct Case {
    const char* what;
    PtySetup setup;
    std::string expected;
  };
  const Case cases[] = {
      {"truecolor", {}, "\x1b[38;2;255;255;255;48;2;0;0;170m\u25A0 demo"},
      {"xterm-direct", {25, 80, {{"COLORTERM", ""}, {"TERM", "xterm-direct"}}, {}}, "\x1b[38;2;255;255;255;48;2;0;0;170m"},
      {"256 colours", {25, 80, {{"COLORTERM", ""}, {"TERM", "xterm-256color"}}, {}}, "\x1b[38;5;231;48;5;19m\u25A0 demo"},
      {"16 colours", {25, 80, {{"COLORTERM", ""}, {"TERM", "xterm"}}, {}}, "\x1b[97;44m\u25A0 demo"},
      {"C locale", {25, 80, {{"LC_ALL", "C"}}, {}}, "170m\xFE demo ..\xB0"},  // control glyphs as dots
      {"C locale, --charset utf8", {25, 80, {{"LC_ALL", "C"}}, {"--charset", "utf8"}}, "170m\u25A0 demo \u263A"},
      {"UTF-8 locale, --charset cp437", {25, 80, {}, {"--charset", "cp437"}}, "170m\xFE demo ..\xB0"},
  };
  for (const Case& c : cases) {
    const PtyRun run = RunOnPty("q", 0, demo::kDemo, 1, c.setup);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.what;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.what << ": " << testing::PrintToString(run.output);
  }
}

// Each frame's update goes out as one synchronized update (DEC mode 2026), so a terminal that
// paints in the middle of it shows the frame before: between taking the screen and giving it
// back, every byte is inside a begin and end marker pair, and the updates do not nest.
TEST(TerminalFrontend, EachFramesUpdateIsOneSynchronizedUpdate) {
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l", enter = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
  const PtyRun run = RunOnPty("q");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  const size_t from = run.output.find(enter), to = run.output.find("\x1b[?1049l");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string outside;
  int updates = 0;
  for (size_t at = from + enter.size(); at < to;) {
    if (run.output.compare(at, begin.size(), begin) != 0) {
      outside += run.output[at++];
      continue;
    }
    const size_t close = run.output.find(end, at);
    ASSERT_LT(close, to) << "an update never ended";
    EXPECT_EQ(run.output.find(begin, at + begin.size()), run.output.find(begin, close)) << "updates nest";
    at = close + end.size();
    ++updates;
  }
  EXPECT_GE(updates, 1);
  // What the frontend writes when it leaves, before the terminal's own screen: an update cut short ends.
  EXPECT_EQ(testing::PrintToString(outside), testing::PrintToString(end + "\x1b[0m\x1b[?25h\x1b[?7h"));
}

// Under a locale whose charset is neither UTF-8 nor code page 437 the program says so before
// its screen takes over and again once the terminal's own screen is back; --charset quiets it.
TEST(TerminalFrontend, ALocaleOfAnotherCharsetIsSaidBeforeAndAfter) {
  const std::string note = "demo: the locale's charset is ANSI_X3.4-1968 (LC_ALL=C), neither UTF-8 nor code page "
                           "437: the screen goes out as code page 437 bytes; --charset utf8 sends UTF-8 instead";
  struct Case {
    const char* what;
    PtySetup setup;
    int notes;
  };
  const Case cases[] = {
      {"C locale", {25, 80, {{"LC_ALL", "C"}}, {}}, 2},
      {"C locale, --charset cp437", {25, 80, {{"LC_ALL", "C"}}, {"--charset", "cp437"}}, 0},
      {"UTF-8 locale", {}, 0},
  };
  for (const Case& c : cases) {
    const PtyRun run = RunOnPty("q", 0, demo::kDemo, 1, c.setup);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what << run.output;
    const size_t enter = run.output.find("\x1b[?1049h"), leave = run.output.find("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos) << c.what;
    const size_t first = run.output.find(note), second = run.output.find(note, leave);
    if (c.notes == 0) {
      EXPECT_EQ(first, std::string::npos) << c.what;
      continue;
    }
    EXPECT_LT(first, enter) << c.what << ": " << testing::PrintToString(run.output.substr(0, 300));
    EXPECT_NE(second, std::string::npos) << c.what;
  }
}

// A terminal smaller than the screen shows the screen's top left, as much as fits, says so on
// its last row, and nothing lands outside it; the note stays on standard error afterwards.
TEST(TerminalFrontend, SmallTerminalShowsWhatFitsAndSaysSo) {
  const PtyRun run = RunOnPty("q", 0, demo::kDemo, 1, {20, 60, {}, {}});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  // The alternate screen as the run left it, before the terminal's own came back.
  Screen term(run.output.substr(0, run.output.find("\x1b[?1049l")), 20, 60);
  EXPECT_EQ(Row(term.screen, 0, 60), "\u25A0 demo \u263A\u2302\u2591");
  EXPECT_EQ(Row(term.screen, 2, 60), "third");
  EXPECT_EQ(Row(term.screen, 18, 60), "");
  EXPECT_EQ(Row(term.screen, 19, 60), " terminal 60x20, screen 80x25: rows 1-19, columns 1-60 show");
  EXPECT_NE(run.output.find("demo: the terminal was 60x20, smaller than the 80x25 screen"), std::string::npos);
}

TEST(TerminalFrontend, EndedFromOutsideTheProgramGoesThroughItsEndAndTheTerminalIsRestored) {
  struct Case {
    const char* what;
    std::string keys;
    int signal;
  };
  const Case cases[] = {{"SIGTERM", "", SIGTERM}, {"SIGINT", "", SIGINT}, {"Ctrl+\\", "\x1c", 0}};
  for (const Case& c : cases) {
    const PtyRun run = RunOnPty(c.keys, c.signal);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what << run.output;
    EXPECT_NE(WEXITSTATUS(run.status), 0) << c.what;  // not the program's own end
    EXPECT_NE(run.output.find("\x1b[?1049l"), std::string::npos) << c.what;
    EXPECT_TRUE(SameMode(run.before, run.after)) << c.what;
  }
}

// A crash, or a hang-up of the terminal, ends the process at once; the terminal is given back first.
TEST(TerminalFrontend, ACrashOrAHangUpGivesTheTerminalBack) {
  for (const int sig : {SIGSEGV, SIGABRT, SIGHUP}) {
    const PtyRun run = RunOnPty("", sig);
    SCOPED_TRACE(sig);
    // by the signal, or by a sanitizer's report of it
    EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_NE(run.output.find("\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(SameMode(run.before, run.after));
  }
}

// A program whose exit procedure never returns: only a second signal ends it.
void PollForever() {
  for (;;) dos::InPortB(0x3DA);
}
void StuckBody() {
  dos::AddExitProc(PollForever);
  dos::crt::Write("demo");
  PollForever();
}
const Program kStuckAtItsEnd{nullptr, StuckBody};

TEST(TerminalFrontend, SecondSignalEndsAStuckProgramWithTheTerminalRestored) {
  const PtyRun run = RunOnPty("", SIGTERM, kStuckAtItsEnd, 2);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
  EXPECT_NE(run.output.find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(SameMode(run.before, run.after));
}

// Ended on its own terminal as a shell's job: the program runs in a process group of its own,
// in the foreground, below a session leader standing in for the shell. Stopped (by SIGTSTP from
// outside, since Ctrl+Z is a key to the program, or by SIGSTOP with the shell setting line mode
// meanwhile) and continued, it gives the terminal back while stopped and takes it again after,
// redrawn whole, and keys still reach it.
TEST(TerminalFrontend, StoppedAndContinuedGivesTheTerminalBackAndTakesItAgain) {
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    const char* what = stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP";
    winsize size{25, 80, 0, 0};
    int master = -1, slave = -1, pids[2] = {-1, -1};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(pipe(pids), 0);
    termios before{};
    tcgetattr(master, &before);
    const pid_t shell = fork();
    if (shell == 0) {
      close(pids[0]);
      pty_test::BecomeTerminalChild(master, slave);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        demo::Reset();
        const char* args[] = {"demo", "--frontend", "terminal", "--max-seconds", "20", nullptr};
        _exit(pc::RunLauncher(5, const_cast<char**>(args), demo::kDemo));
      }
      setpgid(job, job);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, job);
      if (write(pids[1], &job, sizeof job) != sizeof job) _exit(125);
      int status = 0;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
    close(slave);
    close(pids[1]);
    pid_t job = -1;
    ASSERT_EQ(read(pids[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    close(pids[0]);

    std::string output;
    const auto pump_until = [&](auto done, int ms) {
      const auto start = std::chrono::steady_clock::now();
      while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms)) return false;
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        ssize_t n;
        if (poll(&p, 1, 20) > 0 && (n = read(master, buffer, sizeof buffer)) > 0) {
          output.append(buffer, static_cast<size_t>(n));
        }
      }
      return true;
    };
    const auto modes = [&] {
      termios now{};
      tcgetattr(master, &now);
      return now;
    };
    const auto stopped = [&] {
      std::string stat;
      if (FILE* f = std::fopen(("/proc/" + std::to_string(job) + "/stat").c_str(), "r")) {
        char buffer[512] = {};
        stat = std::fgets(buffer, sizeof buffer, f) ? buffer : "";
        std::fclose(f);
      }
      const size_t paren = stat.rfind(')');
      return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
    };
    const auto raw = [&] { return (modes().c_lflag & (ICANON | ECHO)) == 0; };

    ASSERT_TRUE(pump_until([&] { return output.find("demo") != std::string::npos && raw(); }, 10000)) << what;
    kill(job, stop);
    EXPECT_TRUE(pump_until(stopped, 3000)) << what;
    pump_until([] { return false; }, 200);  // what it wrote before the stop
    if (stop == SIGSTOP) {
      termios cooked = modes();
      cooked.c_lflag |= ICANON | ECHO | ISIG;
      tcsetattr(master, TCSANOW, &cooked);
    } else {
      // The program's own: its screen left and the line mode back before it stops.
      EXPECT_TRUE(SameMode(modes(), before)) << what;
      EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos) << what;
    }
    const size_t continued_at = output.size();
    kill(job, SIGCONT);
    EXPECT_TRUE(pump_until(raw, 3000)) << what;
    EXPECT_TRUE(pump_until([&] { return output.find("demo", continued_at) != std::string::npos; }, 3000))
        << what << ": not redrawn";
    EXPECT_NE(output.find("\x1b[?1049h", continued_at), std::string::npos) << what;
    ASSERT_EQ(write(master, "q", 1), 1);
    int status = -1;
    EXPECT_TRUE(pump_until([&] { return waitpid(shell, &status, WNOHANG) == shell; }, 10000)) << what;
    if (status == -1) {
      kill(job, SIGKILL);
      waitpid(shell, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " " << status;
    EXPECT_TRUE(SameMode(modes(), before)) << what;
    close(master);
  }
}

}  // namespace
}  // namespace frontend_test
