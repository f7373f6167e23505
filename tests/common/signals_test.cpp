// What each signal does once the process's one handler takes it, each case in a child process that signals
// itself and says through a pipe what its hooks saw.
#include "common/signals.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using signals::Action;

int g_report = -1;  // the pipe to the test

void Say(const char* text) { [[maybe_unused]] const ssize_t n = write(g_report, text, strlen(text)); }
void SayNumber(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  Say(text);
}
void Leave() { Say("leave "); }
void LastWords(int sig, int first) {
  Say("last ");
  SayNumber(sig);
  Say(",");
  SayNumber(first);
  Say(" ");
}
void SayEnd() {
  Say("end ");
  SayNumber(signals::EndSignal());
  Say(" ");
}
void HandlerFromBefore(int) {
  Say("before ");
  _exit(7);
}

struct Case {
  const char* name;
  void (*body)();
  const char* said;
  int killed_by;  // 0: the body ran to its end
  int exit_code;
};

const Case kCases[] = {
    {"the first end signal is noted, a second ends the process at once",
     [] {
       signals::Handle(SIGTERM, Action::kEnd);
       signals::Handle(SIGINT, Action::kEnd);
       raise(SIGTERM);
       SayEnd();
       raise(SIGINT);
       Say("still here");
     },
     "end 15 leave last 2,15 ", SIGINT, 0},
    {"a second end signal changes nothing for a server's",
     [] {
       signals::Handle(SIGTERM, Action::kEndOnce);
       signals::Handle(SIGINT, Action::kEndOnce);
       raise(SIGTERM);
       raise(SIGINT);
       SayEnd();
     },
     "end 15 ", 0, 0},
    {"forgotten, the next end signal is a first one again",
     [] {
       signals::Handle(SIGTERM, Action::kEnd);
       signals::Handle(SIGINT, Action::kEnd);
       raise(SIGTERM);
       signals::ForgetEnd();
       raise(SIGINT);
       SayEnd();
     },
     "end 2 ", 0, 0},
    {"a crash gives the terminal back and ends by the signal",
     [] {
       signal(SIGSEGV, SIG_DFL);  // whatever a sanitizer put there
       signals::Handle(SIGSEGV, Action::kCrash);
       raise(SIGSEGV);
       Say("still here");
     },
     "leave last 11,0 ", SIGSEGV, 0},
    {"a crash goes on to the handler from before",
     [] {
       signal(SIGABRT, HandlerFromBefore);
       signals::Handle(SIGABRT, Action::kCrash);
       raise(SIGABRT);
       Say("still here");
     },
     "leave last 6,0 before ", 0, 7},
    {"a crash of a signal ignored before still ends the process",
     [] {
       signal(SIGHUP, SIG_IGN);
       signals::Handle(SIGHUP, Action::kCrash);
       raise(SIGHUP);
       Say("still here");
     },
     "leave last 1,0 ", SIGHUP, 0},
    {"released, a signal does what it did before",
     [] {
       signal(SIGUSR1, SIG_IGN);
       signals::Handle(SIGUSR1, Action::kEnd);
       signals::Release(SIGUSR1);
       raise(SIGUSR1);
       SayEnd();
     },
     "end 0 ", 0, 0},
    {"taken only while it has its default action",
     [] {
       signal(SIGUSR1, SIG_IGN);
       signals::HandleIfDefault(SIGUSR1, Action::kCrash);
       raise(SIGUSR1);
       Say("ignored ");
       signals::HandleIfDefault(SIGUSR2, Action::kCrash);
       raise(SIGUSR2);
       Say("still here");
     },
     "ignored leave last 12,0 ", SIGUSR2, 0},
    {"a noted signal is taken once",
     [] {
       signals::Handle(SIGWINCH, Action::kNote);
       SayNumber(signals::Take(SIGWINCH));
       raise(SIGWINCH);
       raise(SIGWINCH);
       SayNumber(signals::Take(SIGWINCH));
       SayNumber(signals::Take(SIGWINCH));
     },
     "010", 0, 0},
};

TEST(ProcessSignals, EachActionDoesWhatItSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      g_report = report[1];
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signals::SetTerminalHooks(Leave, nullptr);
      signals::SetLastWords(LastWords);
      c.body();
      _exit(0);
    }
    close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(said, c.said);
    if (c.killed_by) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.killed_by);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    }
  }
}

// "SIGxxx" where the system has a name, the number otherwise, cut to the room there is.
TEST(ProcessSignals, Names) {
  EXPECT_EQ(signals::Name(SIGTERM), "SIGTERM");
  EXPECT_EQ(signals::Name(SIGHUP), "SIGHUP");
  EXPECT_EQ(signals::Name(SIGRTMIN + 1), "signal " + std::to_string(SIGRTMIN + 1));
  char text[12] = "at ";
  signals::AppendName(text, sizeof text, SIGSEGV);
  EXPECT_STREQ(text, "at SIGSEGV");
  char small[8] = "at ";
  signals::AppendName(small, sizeof small, SIGSEGV);
  EXPECT_STREQ(small, "at SIGS");
}

}  // namespace
