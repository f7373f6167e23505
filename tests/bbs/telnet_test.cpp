// doorhost as a telnet server on a loopback port: the real module for each caller in a process of its own,
// the callers real telnet clients (libtelnet) whose screens are read back through libvterm.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count.h"
#include "door_fixtures.h"
#include "pty_terminal.h"
#include "run_process.h"
#include "telnet_client.h"

namespace {

using doortest::ClientTerminal;
using doortest::Count;
using doortest::Fixture;
using doortest::PtyRun;
using doortest::TelnetClient;
using doortest::TelnetServer;
using doortest::TempHome;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using namespace std::string_literals;

const std::string kStillCp437 = "\xc4\xc4\xb4 STILL \xc3\xc4\xc4";
const std::string kStillUtf8 = "──┤ STILL ├──";

// The server's arguments: the door at row 24 with one animation file, strict about what it keeps.
std::vector<std::string> Door(const std::string& home, const std::vector<std::string>& options = {}) {
  return doortest::DoorArgs(home, {"24", "1", "BACKDROP.ANS"}, options);
}

bool Shows(const TelnetClient& client, int row, const std::string& text) {
  return client.screen().Row(row).find(text) != std::string::npos;
}

// Ends the server as a sysop would and checks that it went cleanly.
void StopServer(TelnetServer& server) {
  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.WaitExit(), 0) << server.Log();
  EXPECT_THAT(server.Stderr(), Not(HasSubstr("ERROR")));  // sanitizer reports
}

TEST(TelnetServer, OffersItsOptionsAndServesTheDoorsFrames) {
  TelnetServer server(Door(Fixture("pingpong")));
  ASSERT_GT(server.port(), 0) << server.Stderr();
  // a window wider than 255 columns: both bytes of each NAWS number count, high byte first
  TelnetClient client(server.port(), ClientTerminal{"ANSI", 300, 60, true});
  ASSERT_TRUE(client.PumpUntil([&] { return client.FramesAt(23).size() >= 6; })) << server.Log();

  // before the door's first byte: each offer once, and the question for the terminal type
  const std::string opening = client.Wire().substr(0, client.Wire().find('\x1b'));
  for (const std::string& offer : {"\xff\xfb\x01"s, "\xff\xfb\x03"s, "\xff\xfb\x00"s, "\xff\xfd\x00"s, "\xff\xfd\x1f"s,
                                  "\xff\xfd\x18"s, "\xff\xfa\x18\x01\xff\xf0"s})
    EXPECT_EQ(Count(opening, offer), 1u) << testing::PrintToString(offer);
  const auto frames = client.FramesAt(23);
  const std::vector<std::string> order = {"ONE", "TWO", "THREE", "FOUR", "THREE", "TWO"};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_THAT(frames[i], EndsWith(" " + order[i])) << i;
  EXPECT_EQ(client.screen().Row(0), "FIXTURE BACKDROP");

  client.Send("x");
  EXPECT_TRUE(client.PumpToEnd());
  EXPECT_TRUE(client.screen().ScreenBlank());  // the door's end steps
  EXPECT_TRUE(server.WaitForLog("ended clean"));
  const std::string log = server.Log();
  EXPECT_THAT(log, HasSubstr("the caller's window is 300x60"));
  EXPECT_THAT(log, HasSubstr("the caller's terminal is ANSI: cp437"));
  EXPECT_THAT(log, HasSubstr("the door ended after a key"));
  StopServer(server);
}

// On the listener for IPv6 and IPv4 alike (a port alone), an IPv4 caller is logged as IPv4 writes it.
TEST(TelnetServer, AnIpv4CallerIsLoggedAsIpv4) {
  TelnetServer server(Door(Fixture("static")), "0");
  ASSERT_GT(server.port(), 0) << server.Stderr();
  TelnetClient client(server.port());
  ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "STILL"); })) << server.Log();
  client.Send("x");
  EXPECT_TRUE(client.PumpToEnd());
  EXPECT_TRUE(server.WaitForLog("ended clean"));
  EXPECT_THAT(server.Log(), testing::ContainsRegex(R"(node 1: a call from 127\.0\.0\.1:[0-9]+ \(process)"));
  StopServer(server);
}

// The charset follows the terminal type the client gives, unless the sysop fixed it.
TEST(TelnetServer, TerminalTypeChoosesTheCharset) {
  struct Case {
    const char* type;  // "": the client refuses TTYPE
    std::vector<std::string> options;
    bool cp437;
    const char* logged;
  } cases[] = {
      {"ANSI", {}, true, "the caller's terminal is ANSI: cp437"},
      {"SyncTERM", {}, true, "the caller's terminal is SyncTERM: cp437"},
      {"xterm-256color", {}, false, "the caller's terminal is xterm-256color: UTF-8"},
      {"linux", {}, false, "the caller's terminal is linux: UTF-8"},
      {"", {}, true, "the caller gave no terminal type: cp437"},
      {"xterm", {"--charset", "cp437"}, true, "the caller's terminal is xterm: cp437 (--charset)"},
      {"ANSI", {"--charset", "utf8"}, false, "the caller's terminal is ANSI: UTF-8 (--charset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.options.empty() ? "" : " " + c.options[1]));
    TelnetServer server(Door(Fixture("static"), c.options));
    TelnetClient client(server.port(), ClientTerminal{c.type, 80, 25, c.cp437});
    ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "STILL"); })) << server.Log();
    EXPECT_EQ(client.screen().Row(23), "    " + kStillUtf8);
    EXPECT_THAT(client.Data(), HasSubstr(c.cp437 ? kStillCp437 : kStillUtf8));
    client.Send("\r");
    EXPECT_TRUE(client.PumpToEnd());
    EXPECT_TRUE(server.WaitForLog("ended clean"));
    EXPECT_THAT(server.Log(), HasSubstr(c.logged));
    StopServer(server);
  }
}

// Keys come in as a PC sends them: Enter as CR whether the client sends CR NUL or CR LF, and a doubled IAC
// as the byte 0xFF. On the way out the door's byte 0xFF (a blank in code page 437) goes doubled.
TEST(TelnetServer, LineEndsAndIacBothWays) {
  {
    SCOPED_TRACE("keys in");
    TelnetServer server({"--strict", VTXCHECK_MODULE_PATH, "readkeys", "5"});
    TelnetClient client(server.port());
    ASSERT_TRUE(client.PumpUntil([&] { return client.Wire().find("\xff\xfa\x18\x01\xff\xf0") != std::string::npos; }));
    client.SendRaw(std::string("\r\0", 2) + "\r\n" + "\xff\xff" + "a" + "\r");
    EXPECT_TRUE(client.PumpToEnd());
    // (the unit widens a character byte with its sign: 0xFF reads as FFFF)
    EXPECT_THAT(client.Data(), HasSubstr("readkeys 5: 000D 000D FFFF 0061 000D"));
    StopServer(server);
  }
  {
    SCOPED_TRACE("0xFF out");
    TempHome home;
    home.Write("BACKDROP.ANS", "");
    home.Write("ENTERS/ENTER1.ANS", "1 N 0 1\r\nAB");  // a last line without its end gets 0xFF
    TelnetServer server(Door(home.path().string()));
    TelnetClient client(server.port());
    ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "AB"); })) << server.Log();
    EXPECT_THAT(client.Wire(), HasSubstr("AB\xff\xff\x1b[K"));
    EXPECT_THAT(client.Data(), HasSubstr("AB\xff\x1b[K"));
    client.Send("x");
    EXPECT_TRUE(client.PumpToEnd());
    StopServer(server);
  }
}

// However a call ends, the door leaves through its end steps and the call is clean (nothing kept, under
// --strict): a key, a hang-up in the middle of the frames, or the idle limit of that caller.
TEST(TelnetServer, EachWayACallEndsIsClean) {
  TempHome fast;  // no pause: frames as fast as the line takes them
  fast.Write("BACKDROP.ANS", "");
  fast.Write("ENTERS/ENTER1.ANS", "3 N 0 1\r\n\x1b[1;31m<*>  \r\n \x1b[1;32m<*> \r\n  \x1b[1;33m<*>\r\n");
  enum class End { kKey, kHangUp, kIdle };
  struct Case {
    const char* name;
    std::string home;
    std::vector<std::string> options;
    End end;
    const char* reason;
  } cases[] = {
      {"key", Fixture("cyclic"), {}, End::kKey, "the door ended after a key"},
      {"hang-up mid-frame", fast.path().string(), {}, End::kHangUp, "the door ended: hung up"},
      {"idle", Fixture("cyclic"), {"--idle", "1"}, End::kIdle, "the door ended: idle for 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetServer server(Door(c.home, c.options));
    TelnetClient client(server.port());
    ASSERT_TRUE(client.PumpUntil([&] { return client.screen().RowShots().size() >= 5; })) << server.Log();
    if (c.end == End::kKey) client.Send("k");
    if (c.end == End::kHangUp) {
      client.HangUp();
    } else {
      EXPECT_TRUE(client.PumpToEnd(5000));
      EXPECT_TRUE(client.screen().ScreenBlank());
    }
    EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr(c.reason));
    StopServer(server);
  }
}

// A caller whose program stops reading while its kernel still takes data: the server keeps little of the
// door's output in its own socket buffer, so what the door draws soon waits on the line, and --send-timeout
// ends the call (the kernel would otherwise take megabytes first).
TEST(TelnetServer, ACallerWhoStopsReadingIsNoticedByTheSendTimeout) {
  TempHome home;
  std::string art;
  while (art.size() < 1500000) art += std::string(78, 'X') + "\r\n";
  home.Write("BACKDROP.ANS", art);
  home.Write("ENTERS/ENTER1.ANS", "2 N 50 1\r\nTICK\r\nTOCK\r\n");
  TelnetServer server(Door(home.path().string(), {"--send-timeout", "1"}));
  TelnetClient client(server.port());
  ASSERT_TRUE(client.PumpUntil([&] { return client.Data().find("XXXX") != std::string::npos; })) << server.Log();
  // from now on the client reads nothing
  EXPECT_TRUE(server.WaitForLog("the door ended: took no output for 1 s", 1, 8000)) << server.Log();
  client.HangUp();
  EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
  StopServer(server);
}

// A caller who sends window sizes by the thousand cannot flood the sysop's log: a size counts at most once a
// second, and the one that settles last is the one logged.
TEST(TelnetServer, AFloodOfWindowSizesIsLoggedOnceASecond) {
  TelnetServer server(Door(Fixture("static")));
  TelnetClient client(server.port(), ClientTerminal{"ANSI", 80, 25, true});
  ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "STILL"); })) << server.Log();
  std::string sizes;
  for (int i = 0; i < 20000; ++i) {
    const unsigned char columns = i % 2 ? 100 : 60, rows = i % 2 ? 30 : 20;
    sizes += std::string("\xff\xfa\x1f\x00", 4) + static_cast<char>(columns) + '\0' + static_cast<char>(rows) + "\xff\xf0";
  }
  sizes += std::string("\xff\xfa\x1f\x00\x78\x00\x28\xff\xf0", 9);  // 120x40, the last
  client.SendRaw(sizes);
  EXPECT_TRUE(server.WaitForLog("the caller's window is 120x40", 1, 5000)) << server.Log();
  client.Send("x");
  EXPECT_TRUE(client.PumpToEnd());
  EXPECT_TRUE(server.WaitForLog("ended clean"));
  const std::string log = server.Log();
  EXPECT_LE(Count(log, "the caller's window is"), 4u) << log;
  EXPECT_LE(Count(log, "smaller than the door's 80x25 screen"), 2u) << log;
  StopServer(server);
}

// A caller who streams what gives the door no key, NUL bytes or telnet commands (NOP), for a second: a key
// after them still ends the door. (What such a stream costs is doorhost_figure's to say.)
TEST(TelnetServer, AStreamOfNoKeysIsNoKey) {
  const struct {
    const char* name;
    std::string unit;
  } cases[] = {{"NUL", std::string(1, '\0')}, {"NOP", "\xff\xf1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetServer server(Door(Fixture("static")));
    TelnetClient client(server.port());
    ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "STILL"); })) << server.Log();
    std::string chunk;
    while (chunk.size() < 16384) chunk += c.unit;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) client.SendRaw(chunk);
    EXPECT_THAT(server.Log(), Not(HasSubstr("the door ended")));
    client.Send("x");
    EXPECT_TRUE(client.PumpToEnd());
    EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("the door ended after a key"));
    StopServer(server);
  }
}

// One caller more than --max-callers hears the one line and is let go; the callers on line go on, and a
// node that comes free serves the next caller.
TEST(TelnetServer, OneCallerPastTheLimitHearsAllNodesBusy) {
  TelnetServer server(Door(Fixture("cyclic"), {"--max-callers", "1"}));
  TelnetClient first(server.port());
  ASSERT_TRUE(first.PumpUntil([&] { return first.FramesAt(23).size() >= 2; })) << server.Log();

  TelnetClient second(server.port());
  second.SendRaw("\xff\xfd\x01");  // a client's own opening, which the server never reads
  EXPECT_TRUE(second.PumpToEnd(5000));
  EXPECT_EQ(second.Wire(), "all nodes busy\r\n");
  EXPECT_TRUE(server.WaitForLog("turned away: all nodes busy"));

  const size_t before = first.FramesAt(23).size();
  ASSERT_TRUE(first.PumpUntil([&] { return first.FramesAt(23).size() >= before + 3; }));
  first.Send("x");
  EXPECT_TRUE(first.PumpToEnd());
  ASSERT_TRUE(server.WaitForLog("ended clean"));

  TelnetClient third(server.port());
  ASSERT_TRUE(third.PumpUntil([&] { return third.FramesAt(23).size() >= 2; })) << server.Log();
  third.Send("x");
  EXPECT_TRUE(third.PumpToEnd());
  EXPECT_TRUE(server.WaitForLog("ended clean", 2));
  EXPECT_EQ(Count(server.Log(), "turned away"), 1u);
  StopServer(server);
}

// Over telnet, and on standard input and output without a drop file, the caller is anonymous: a fresh guest
// record (the ANSI attribute, no flags), never the record of the sysop the users base holds; --user names
// the record for every caller. At this terminal the caller is the sysop, as ever.
TEST(Callers, AnonymousCallersAreGuests) {
  TempHome users;
  const ProcessRun added =
      RunProcess({DOORHOST_PATH, "users", "add", "Sysop", "--flags", "1", "--users", users.path().string()});
  ASSERT_EQ(added.code, 0) << added.err;
  enum class Kind { kTelnet, kStdio, kTerminal };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<std::string> options;
    const char* lacks;
    const char* logged;
  } cases[] = {
      {"telnet", Kind::kTelnet, {}, "lacks 1: 1", "the door runs for a guest: a fresh record named Guest, without flags"},
      {"telnet --user", Kind::kTelnet, {"--user", "sysop"}, "lacks 1: 0", "the door runs for Sysop: record 0"},
      {"stdio", Kind::kStdio, {"--stdio"}, "lacks 1: 1", "the door runs for a guest"},
      {"terminal", Kind::kTerminal, {}, "lacks 1: 0", "the door runs for Sysop: record 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--strict", "--users", users.path().string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {VTXCHECK_MODULE_PATH, "start", "lacks", "1"});
    std::string shown, log;
    if (c.kind == Kind::kTelnet) {
      TelnetServer server(args);
      TelnetClient client(server.port());
      EXPECT_TRUE(client.PumpToEnd());
      EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
      shown = client.Data();
      log = server.Log();
      StopServer(server);
    } else {
      PtyRun run(args);
      EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
      shown = run.Output();
      log = run.Stderr();
    }
    EXPECT_THAT(shown, HasSubstr("start: done"));  // the record has the ANSI attribute
    EXPECT_THAT(shown, HasSubstr(c.lacks));
    EXPECT_THAT(log, HasSubstr(c.logged));
  }
}

// Keyboard hooks are the sysop's local keyboard's: they are offered the keys of doorhost's terminal and of a
// BBS's local login (DOOR32.SYS comm type 0), never a remote caller's (telnet, --stdio), whose F1 reaches
// the door as the bytes it came as (the unit's key reading passes over the ESC in front).
TEST(Callers, OnlyLocalKeysGoToTheKeyboardHooks) {
  TempHome node;
  for (const char* comm : {"0", "2"}) {
    std::string door32;
    for (const char* line : {comm, "0", "38400", "Test BBS 1.0", "7", "John Smith", "JS", "100", "30", "1", "3"})
      door32 += std::string(line) + "\r\n";
    node.Write(std::string("COMM") + comm + "/DOOR32.SYS", door32);
  }
  const std::string hooked = "readkeys 3: 3B00 0061 0062", as_bytes = "readkeys 3: 004F 0050 0061";
  struct Case {
    const char* name;
    bool telnet;
    std::vector<std::string> options;
    const std::string& keys;
  } cases[] = {
      {"terminal", false, {}, hooked},
      {"local login", false, {"--dropfile", (node.path() / "COMM0").string()}, hooked},
      {"telnet", true, {}, as_bytes},
      {"stdio", false, {"--stdio"}, as_bytes},
      {"stdio with a drop file", false, {"--stdio", "--dropfile", (node.path() / "COMM2").string()}, as_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--strict", "--home", Fixture("static")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {VTXCHECK_MODULE_PATH, "start", "readkeys", "3"});
    std::string shown, log;
    if (c.telnet) {
      TelnetServer server(args);
      TelnetClient client(server.port());
      ASSERT_TRUE(client.PumpUntil([&] { return client.Data().find("start: done") != std::string::npos; }))
          << server.Log();
      client.Send("\x1bOPab");
      EXPECT_TRUE(client.PumpToEnd());
      EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
      shown = client.Data();
      StopServer(server);
    } else {
      PtyRun run(args);
      ASSERT_TRUE(run.PumpUntil([&] { return run.Output().find("start: done") != std::string::npos; }))
          << run.Stderr();
      run.Send("\x1bOPab");
      EXPECT_EQ(run.WaitExit(), 0) << run.Stderr();
      shown = run.Output();
      // doorhost's own terminal gets each update between synchronized-output markers, which show nothing
      for (const std::string marker : {"\x1b[?2026h", "\x1b[?2026l"})
        for (size_t at; (at = shown.find(marker)) != std::string::npos;) shown.erase(at, marker.size());
    }
    EXPECT_THAT(shown, HasSubstr(c.keys));
  }
}

// SIGTERM to the server with callers on line: every caller's door leaves through its end steps (the
// caller sees the cleared screen), every call is clean, the server ends, and no process is left.
TEST(TelnetServer, SigtermEndsEveryCallersDoorThenTheServer) {
  TelnetServer server(Door(Fixture("pingpong")));
  std::vector<std::unique_ptr<TelnetClient>> callers;
  for (int i = 0; i < 3; ++i) callers.push_back(std::make_unique<TelnetClient>(server.port()));
  for (auto& c : callers) ASSERT_TRUE(c->PumpUntil([&] { return c->FramesAt(23).size() >= 2; })) << server.Log();
  const std::vector<pid_t> processes = server.CallerProcesses();
  ASSERT_EQ(processes.size(), 3u);

  kill(server.pid(), SIGTERM);
  for (auto& c : callers) {
    EXPECT_TRUE(c->PumpToEnd(5000));
    EXPECT_TRUE(c->screen().ScreenBlank());
  }
  EXPECT_EQ(server.WaitExit(5000), 0) << server.Log();
  const std::string log = server.Log();
  EXPECT_EQ(Count(log, "the door ended: SIGTERM"), 3u) << log;
  EXPECT_EQ(Count(log, "ended clean"), 3u) << log;
  EXPECT_THAT(log, HasSubstr("the telnet server has ended"));
  for (pid_t p : processes) EXPECT_TRUE(kill(p, 0) == -1 && errno == ESRCH) << p;
  EXPECT_THAT(server.Stderr(), Not(HasSubstr("ERROR")));
}

// With the log in a file, a server whose standard error is a terminal says there once where it listens and
// logs; one whose standard error is no terminal (a service's journal) says nothing there.
TEST(TelnetServer, AtATerminalTheServerSaysWhereItListensAndLogs) {
  TempHome dir;
  const std::string log = (dir.path() / "door.log").string();
  PtyRun run(PtyRun::Command{{"/bin/sh", "-c", "exec 2>&1 \"$@\"", "sh", DOORHOST_PATH, "--telnet", "127.0.0.1:0",
                              "--log", log, "--home", Fixture("static"), KLAVO_MODULE_PATH, "24", "1",
                              "BACKDROP.ANS"}});
  const std::regex said("doorhost: listening for telnet callers on 127\\.0\\.0\\.1:([0-9]+); the log is " + log);
  std::smatch m;
  std::string screen;
  ASSERT_TRUE(run.PumpUntil([&] {
    screen = run.Row(0) + run.Row(1) + run.Row(2);  // the line as the terminal wrapped it
    return std::regex_search(screen, m, said);
  })) << screen;
  TelnetClient client(std::stoi(m[1]));
  ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "STILL"); })) << doortest::Slurp(log);
  client.Send("x");
  EXPECT_TRUE(client.PumpToEnd());
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.WaitExit(), 0);
  std::string all;
  for (const std::string& row : run.Screen()) all += row + "\n";
  EXPECT_EQ(Count(all, "doorhost:"), 1u) << all;
  EXPECT_THAT(doortest::Slurp(log), HasSubstr("the telnet server has ended"));

  TelnetServer quiet(Door(Fixture("static")));
  ASSERT_GT(quiet.port(), 0);
  StopServer(quiet);
  EXPECT_THAT(quiet.Stderr(), Not(HasSubstr("listening")));
}

// Socket activation: the server takes the listening sockets systemd passes (descriptors from 3, named by
// LISTEN_FDS and LISTEN_PID) instead of listening itself. Here two of the test's own, and an address for
// --telnet that cannot be listened on here (TEST-NET), so only the passed sockets can answer.
TEST(TelnetServer, TakesTheListeningSocketsSystemdPasses) {
  std::vector<int> sockets, ports;
  for (int i = 0; i < 2; ++i) {
    int port = 0;
    sockets.push_back(doortest::LoopbackListener(port));
    ASSERT_GE(sockets.back(), 0);
    ports.push_back(port);
  }
  TelnetServer server(Door(Fixture("static")), "192.0.2.1:2323", "", sockets);
  for (int fd : sockets) close(fd);  // the server holds them now
  ASSERT_TRUE(server.WaitForLog("listening for telnet callers on 127.0.0.1:" + std::to_string(ports[0]) +
                                ", 127.0.0.1:" + std::to_string(ports[1]) +
                                ", at most 16 at once (the sockets systemd passed)"))
      << server.Log() << server.Stderr();
  for (int port : ports) {
    SCOPED_TRACE(port);
    TelnetClient client(port);
    ASSERT_TRUE(client.PumpUntil([&] { return Shows(client, 23, "STILL"); })) << server.Log();
    client.Send("x");
    EXPECT_TRUE(client.PumpToEnd());
  }
  EXPECT_TRUE(server.WaitForLog("ended clean", 2)) << server.Log();
  StopServer(server);
}

// A log rotation with a caller on line: the log file is moved away and the server gets SIGHUP. The server
// and the caller's process write to a new file of the name from then on; every line is in one file or the
// other, once, and the call and the server go on to their clean ends.
TEST(TelnetServer, SighupOpensTheLogAnewForTheServerAndItsCallers) {
  TelnetServer server(Door(Fixture("pingpong")));
  TelnetClient client(server.port());
  ASSERT_TRUE(client.PumpUntil([&] { return client.FramesAt(23).size() >= 2; })) << server.Log();
  ASSERT_TRUE(server.WaitForLog("starts for Guest"));
  const std::string rotated = server.LogPath() + ".1";
  ASSERT_EQ(rename(server.LogPath().c_str(), rotated.c_str()), 0);
  kill(server.pid(), SIGHUP);
  ASSERT_TRUE(server.WaitForLog("is opened anew, for the server and its 1 caller(s)")) << doortest::Slurp(rotated);
  client.Send("x");  // the caller's process says how the door ended, and the server how the call did
  EXPECT_TRUE(client.PumpToEnd());
  EXPECT_TRUE(server.WaitForLog("ended clean"));
  StopServer(server);

  const std::string before = doortest::Slurp(rotated), after = server.Log();
  struct Line {
    const char* text;
    bool before;  // in the old file, else in the new one
  } const lines[] = {
      {"listening for telnet callers on", true},
      {"node 1: a call from", true},
      {"starts for Guest", true},
      {"SIGHUP: the log goes on in a new file", true},
      {"SIGHUP: the log file", false},
      {"the door ended after a key", false},
      {"ended clean after", false},
      {"the telnet server has ended", false},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(Count(before, l.text), l.before ? 1u : 0u) << before;
    EXPECT_EQ(Count(after, l.text), l.before ? 0u : 1u) << after;
  }
}

}  // namespace
