// doorhost started by a BBS: DOOR32.SYS (the local console, or the telnet socket the BBS hands over) and
// --stdio, with the real module.
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "door_fixtures.h"
#include "pty_terminal.h"
#include "run_process.h"
#include "telnet_client.h"

namespace {

using doortest::ClientTerminal;
using doortest::Fixture;
using doortest::PtyRun;
using doortest::TelnetClient;
using doortest::TempHome;
using testing::HasSubstr;
using testing::Not;
using namespace std::string_literals;

// The eleven lines of a DOOR32.SYS, each ended by eol.
std::string Door32(const std::string& comm, const std::string& handle, const std::string& minutes,
                   const std::string& emulation, const std::string& eol = "\r\n",
                   const std::string& real_name = "John Smith", const std::string& alias = "JS") {
  const std::vector<std::string> lines = {comm, handle, "38400", "Test BBS 1.0", "7", real_name, alias, "100",
                                          minutes, emulation, "3"};
  std::string text;
  for (const std::string& l : lines) text += l + eol;
  return text;
}

// A file the BBS writes (any line end, UTF-8's mark or none), a file name it may use (any case), and what the
// door is told: the names, and the minutes left as a time limit (none beyond a day).
TEST(DropFile, LocalConsoleWithTheCallersNamesAnyLineEndAnyCase) {
  struct Case {
    const char* name;
    std::string text;
    const char* on_disk;
    const char* given;  // relative to the directory; "": the directory itself
    const char* shown;
    const char* minutes_logged;
    const char* names_logged = nullptr;
  } cases[] = {
      {"CR LF", Door32("0", "0", "30", "1", "\r\n"), "DOOR32.SYS", "DOOR32.SYS", "John Smith|JS", "30 min left,"},
      {"LF", Door32("0", "0", "30", "1", "\n"), "DOOR32.SYS", "DOOR32.SYS", "John Smith|JS", "30 min left,"},
      {"CR alone", Door32("0", "0", "30", "1", "\r"), "DOOR32.SYS", "DOOR32.SYS", "John Smith|JS", "30 min left,"},
      {"UTF-8 mark and names", "\xEF\xBB\xBF" + Door32("0", "0", "30", "1", "\r\n", "Zoë Smith", "Z名"),
       "DOOR32.SYS", "DOOR32.SYS", "Zoë Smith|Z?", "30 min left,"},
      {"only an alias", Door32("0", "0", "30", "1", "\r\n", "", "JS"), "DOOR32.SYS", "DOOR32.SYS", "JS|JS",
       "30 min left,"},
      // a name ends at its first NUL, and the log names the caller the door runs for
      {"a NUL in a name", Door32("0", "0", "30", "1", "\r\n", std::string("Jo\0hn", 5), "JS"), "DOOR32.SYS",
       "DOOR32.SYS", "Jo|JS", "30 min left,", "handle 0, Jo (JS)"},
      {"lower-case file", Door32("0", "0", "30", "1"), "door32.sys", "DOOR32.SYS", "John Smith|JS", "30 min left,"},
      {"the node directory", Door32("0", "0", "30", "1", "\n"), "Door32.Sys", "", "John Smith|JS", "30 min left,"},
      {"a whole day", Door32("0", "0", "1440", "1"), "DOOR32.SYS", "DOOR32.SYS", "John Smith|JS", "1440 min left,"},
      {"a day and a minute", Door32("0", "0", "1441", "1"), "DOOR32.SYS", "DOOR32.SYS", "John Smith|JS",
       "1441 min left (no limit),"},
      // 787410671 minutes are 4 seconds once 60 times them wraps in 32 bits
      {"more than a day", Door32("0", "0", "787410671", "1"), "DOOR32.SYS", "DOOR32.SYS", "John Smith|JS",
       "787410671 min left (no limit),"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome node;
    node.Write(c.on_disk, c.text);
    PtyRun run({"--strict", "--home", Fixture("static"), "--dropfile", (node.path() / c.given).string(),
                FAKE_WHOAMI_PATH});
    ASSERT_TRUE(run.PumpUntil([&] { return run.Row(0).find('|') != std::string::npos; })) << run.Stderr();
    EXPECT_EQ(run.Row(0), c.shown);
    run.Send("x");
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
    const std::string name = std::string(c.shown).substr(0, std::string(c.shown).find('|'));
    EXPECT_THAT(run.Stderr(), HasSubstr("starts for " + name.substr(0, 2)));  // the rest as the locale shows it
    EXPECT_THAT(run.Stderr(), HasSubstr(c.minutes_logged));
    if (c.names_logged) {
      EXPECT_THAT(run.Stderr(), HasSubstr(c.names_logged));
    }
  }
}

// The emulation line says what the caller's terminal reads: code page 437 for ANSI, UTF-8 for plain ASCII;
// --charset still has the last word.
TEST(DropFile, EmulationLineChoosesTheCharset) {
  struct Case {
    const char* emulation;
    std::vector<std::string> options;
    std::string frame;
  } cases[] = {
      {"1", {}, "\xc4\xc4\xb4 STILL"},
      {"0", {}, "──┤ STILL"},
      {"0", {"--charset", "cp437"}, "\xc4\xc4\xb4 STILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.emulation) + (c.options.empty() ? "" : " forced"));
    TempHome node;
    node.Write("DOOR32.SYS", Door32("0", "0", "30", c.emulation));
    std::vector<std::string> args{"--strict", "--home", Fixture("static"), "--dropfile",
                                  (node.path() / "DOOR32.SYS").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS"});
    PtyRun run(args, /*cp437=*/false);
    ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("STILL") != std::string::npos; })) << run.Stderr();
    EXPECT_THAT(run.Output(), HasSubstr(c.frame));
    run.Send("x");
    EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
  }
}

// A drop file the host cannot go on from: a clear error and exit code 2, and the door never starts.
TEST(DropFile, MissingShortOrUnservableIsAClearError) {
  TempHome node;
  node.Write("SHORT/DOOR32.SYS", "2\r\n5\r\n38400\r\nTest BBS\r\n7\r\n");
  node.Write("WORDS/DOOR32.SYS", Door32("0", "0", "lots", "1"));
  node.Write("SERIAL/DOOR32.SYS", Door32("1", "1", "30", "1"));
  node.Write("NOSOCKET/DOOR32.SYS", Door32("2", "999", "30", "1"));
  node.Write("EMPTY/DOOR32.SYS", "");
  node.Write("NOBODY/DOOR32.SYS", Door32("0", "0", "30", "1", "\r\n", "", ""));
  node.Write("RANGE/DOOR32.SYS", Door32("2", "99999999999", "30", "1"));
  std::string not_a_drop_file = "\x1b[2J\x1b]0;owned\x07 some other file\n";
  for (int i = 0; i < 10; ++i) not_a_drop_file += "more of it\n";
  node.Write("OTHER/DOOR32.SYS", not_a_drop_file);
  // sockets the process holds that are no caller's connection
  const int listening = socket(AF_INET, SOCK_STREAM, 0), datagram = socket(AF_INET, SOCK_DGRAM, 0),
            unconnected = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(listen(listening, 1), 0);
  const std::vector<std::pair<const char*, int>> sockets = {
      {"LISTENING", listening}, {"DATAGRAM", datagram}, {"UNCONNECTED", unconnected}};
  for (const auto& [dir, fd] : sockets) node.Write(std::string(dir) + "/DOOR32.SYS", Door32("2", std::to_string(fd), "30", "1"));
  struct Case {
    const char* dir;
    std::string error;
  } cases[] = {
      {"NONE", "no drop file"},
      {"EMPTY", "has 0 line(s); a DOOR32.SYS has 11"},
      {"SHORT", "has 5 line(s); a DOOR32.SYS has 11"},
      {"WORDS", "line 9: the minutes left is not a number: \"lots\""},
      {"SERIAL", "comm type 1 is not one doorhost serves"},
      {"NOSOCKET", "handle 999 is not a socket"},
      {"NOBODY", "names no caller: line 6 (the real name) and line 7 (the alias) are empty"},
      {"RANGE", "line 2: the comm handle 99999999999 is out of range (-2147483648 to 2147483647)"},
      {"OTHER", "line 1: the comm type is not a number: \"\\x1b[2J\\x1b]0;owned\\x07 some other file\""},
      {"LISTENING", "handle " + std::to_string(listening) + " is a listening socket, not a caller's connection"},
      {"DATAGRAM", "handle " + std::to_string(datagram) + " is not a stream socket"},
      {"UNCONNECTED", "handle " + std::to_string(unconnected) + " is a socket connected to no caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const ProcessRun run = RunProcess({DOORHOST_PATH, "--home", Fixture("static"), "--dropfile",
                                       (node.path() / c.dir).string(), KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS"});
    EXPECT_EQ(run.code, 2);
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_THAT(run.out, Not(HasSubstr("STILL")));
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
  for (const auto& [dir, fd] : sockets) close(fd);
}

// Comm type 2: the BBS hands over its telnet socket. The door talks telnet on it without offering anything
// anew, and the socket is the BBS's again afterwards.
TEST(DropFile, TelnetSocketHandedOverByTheBbs) {
  int port = 0;
  const int listener = doortest::LoopbackListener(port);
  ASSERT_GE(listener, 0);
  TelnetClient caller(port, ClientTerminal{"ANSI", 80, 25, true});
  const int bbs_side = accept(listener, nullptr, nullptr);  // inherited: no close-on-exec
  close(listener);
  ASSERT_GE(bbs_side, 0);

  TempHome node;
  node.Write("DOOR32.SYS", Door32("2", std::to_string(bbs_side), "30", "1"));
  const std::string err = (node.path() / "stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    execl(DOORHOST_PATH, DOORHOST_PATH, "--strict", "--home", Fixture("static").c_str(), "--dropfile",
          (node.path() / "DOOR32.SYS").c_str(), KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(caller.PumpUntil([&] { return caller.screen().Row(23).find("STILL") != std::string::npos; }));
  EXPECT_EQ(caller.Wire().find("\xff\xfb"), std::string::npos);  // no offers: the BBS has negotiated
  EXPECT_EQ(caller.Wire().find("\xff\xfd"), std::string::npos);
  EXPECT_THAT(caller.Data(), HasSubstr("\xc4\xc4\xb4 STILL"));
  caller.Send("x");
  int status = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < until)
    caller.PumpUntil([] { return false; }, 20);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  caller.PumpUntil([&] { return caller.screen().ScreenBlank(); }, 2000);
  EXPECT_TRUE(caller.screen().ScreenBlank());  // the door's end steps reached the caller

  // the BBS goes on with its caller
  ASSERT_EQ(send(bbs_side, "BACK AT THE BBS", 15, MSG_NOSIGNAL), 15);
  EXPECT_TRUE(caller.PumpUntil([&] { return caller.Data().find("BACK AT THE BBS") != std::string::npos; }, 3000));
  EXPECT_FALSE(caller.Ended());
  close(bbs_side);
  std::ifstream in(err);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(log, HasSubstr("starts for John Smith"));
  EXPECT_THAT(log, HasSubstr("the door ended after a key"));
}

// --stdio: the BBS connects the caller to standard input and output (here a terminal, as a BBS's pty is, and
// standard error with it), alone or with its DOOR32.SYS. The door reads code page 437, and the sysop's log
// stays off the caller's screen.
TEST(Stdio, CallerOnStandardInputAndOutputWithoutTheLog) {
  TempHome node;
  node.Write("DOOR32.SYS", Door32("2", "999", "30", "1"));  // the comm type is passed over
  for (const std::string& dropfile : {std::string(), "--dropfile '" + (node.path() / "DOOR32.SYS").string() + "'"}) {
    SCOPED_TRACE(dropfile);
    const std::string command = std::string("exec '") + DOORHOST_PATH + "' --stdio " + dropfile + " --strict --home '" +
                                Fixture("static") + "' '" + KLAVO_MODULE_PATH + "' 24 1 BACKDROP.ANS 2>&1";
    PtyRun run(PtyRun::Command{{"/bin/sh", "-c", command}});
    ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("STILL") != std::string::npos; }));
    EXPECT_THAT(run.Output(), HasSubstr("\xc4\xc4\xb4 STILL"));
    run.Send("x");
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_THAT(run.Output(), Not(HasSubstr("doorhost[")));
  }
}

// A raw telnet connection on standard input (as inetd hands one over): --stdio negotiates nothing, so the
// client's opening reaches the door as keys, and the log says what the input is.
TEST(Stdio, ATelnetClientsOpeningIsSaidInTheLog) {
  struct Case {
    std::string first;
    bool said;
  } cases[] = {{"\xff\xfd\x18\xff\xfb\x1f", true}, {"\xff\xfa\x18\x00xterm\xff\xf0", true}, {"x", false},
               {"\xff\xff", false}};  // a doubled IAC is a byte of data
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first));
    TempHome logs;
    const std::string log = (logs.path() / "door.log").string();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 0);
      dup2(fds[1], 1);
      execl(DOORHOST_PATH, DOORHOST_PATH, "--stdio", "--log", log.c_str(), "--home", Fixture("static").c_str(),
            VTXCHECK_MODULE_PATH, "readkeys", "1", nullptr);
      _exit(127);
    }
    close(fds[1]);
    ASSERT_EQ(send(fds[0], c.first.data(), c.first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.first.size()));
    int status = -1;
    waitpid(pid, &status, 0);
    close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(doortest::Slurp(log).find("the caller's first bytes are telnet commands") != std::string::npos, c.said)
        << doortest::Slurp(log);
  }
}

// --stdio --negotiate: inetd (or xinetd, or a systemd socket with Accept=yes) hands the caller's raw telnet
// connection over as standard input and output (and here standard error too). doorhost offers its options
// as the telnet server does, the terminal type chooses the charset, and the sysop's log goes only to --log.
TEST(Stdio, NegotiatesARawTelnetConnection) {
  int port = 0;
  const int listener = doortest::LoopbackListener(port);
  ASSERT_GE(listener, 0);
  TelnetClient caller(port, ClientTerminal{"xterm", 100, 30, false});
  const int connection = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(connection, 0);
  TempHome dir;
  const std::string log = (dir.path() / "door.log").string();
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd : {0, 1, 2}) dup2(connection, fd);
    execl(DOORHOST_PATH, DOORHOST_PATH, "--stdio", "--negotiate", "--strict", "--log", log.c_str(), "--home",
          Fixture("static").c_str(), KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS", nullptr);
    _exit(127);
  }
  close(connection);
  ASSERT_TRUE(caller.PumpUntil([&] { return caller.screen().Row(23).find("STILL") != std::string::npos; }))
      << doortest::Slurp(log);
  for (const std::string& offer : {"\xff\xfb\x01"s, "\xff\xfd\x1f"s, "\xff\xfd\x18"s})  // ECHO, NAWS, TTYPE
    EXPECT_THAT(caller.Wire(), HasSubstr(offer));
  EXPECT_THAT(caller.Data(), HasSubstr("──┤ STILL"));  // UTF-8, for xterm
  caller.Send("x");
  EXPECT_TRUE(caller.PumpToEnd());
  int status = -1;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(caller.Data(), Not(HasSubstr("doorhost[")));
  const std::string said = doortest::Slurp(log);
  EXPECT_THAT(said, HasSubstr("the caller's terminal is xterm: UTF-8"));
  EXPECT_THAT(said, HasSubstr("the caller's window is 100x30"));
  EXPECT_THAT(said, HasSubstr("the door runs for a guest"));
  EXPECT_THAT(said, HasSubstr("the door ended after a key"));

  // standard input that is no connection cannot be negotiated on
  const ProcessRun run = RunProcess({"/bin/sh", "-c",
                                     std::string("exec '") + DOORHOST_PATH + "' --stdio --negotiate --home '" +
                                         Fixture("static") + "' '" + KLAVO_MODULE_PATH + "' 24 1 X </dev/null"});
  EXPECT_EQ(run.code, 2);
  EXPECT_THAT(run.err, HasSubstr("--negotiate needs standard input to be the caller's connection"));
}

}  // namespace
