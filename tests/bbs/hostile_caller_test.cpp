// doorhost --telnet against a hostile caller: text meant to forge the sysop's log, options the server never
// offered, floods before the door starts, storms of calls. Every case leaves only printable lines in the log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count.h"
#include "door_fixtures.h"
#include "log_lines.h"
#include "telnet_client.h"

namespace {

using doortest::ClientTerminal;
using doortest::Count;
using doortest::Fixture;
using doortest::TelnetClient;
using doortest::TelnetServer;
using doortest::UnprintableLines;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using namespace std::string_literals;

// The server's arguments: the door at row 24 with one animation file, strict about what it keeps.
std::vector<std::string> Door(const std::string& home, const std::vector<std::string>& options = {}) {
  return doortest::DoorArgs(home, {"24", "1", "BACKDROP.ANS"}, options);
}

// Connects to the server and hangs up at once, as a storm of calls does.
void ConnectAndDrop(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
}

// How many calls the log says got no node: each said alone, and those counted together.
size_t CallsWithoutANode(const std::string& log, size_t* lines = nullptr) {
  static const std::regex alone(R"(a call from \S+ (turned away|hung up while it waited))");
  static const std::regex counted(R"(([0-9]+) more call\(s\) got no node)");
  size_t calls = 0, said = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), alone); it != std::sregex_iterator(); ++it, ++said) ++calls;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), counted); it != std::sregex_iterator(); ++it, ++said)
    calls += std::stoul((*it)[1]);
  if (lines) *lines = said;
  return calls;
}

// Ends the server and checks that it went cleanly and left a log of printable lines.
void StopServer(TelnetServer& server) {
  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.WaitExit(), 0) << server.Log();
  EXPECT_THAT(UnprintableLines(server.Log()), IsEmpty());
  EXPECT_THAT(server.Stderr(), Not(HasSubstr("ERROR")));  // sanitizer reports
}

// The terminal type is the caller's own text: in the log its line ends and escape sequences are escaped, and a
// long one is cut.
TEST(HostileCaller, TerminalTypeCannotForgeTheLog) {
  struct Case {
    std::string type, logged;
  } cases[] = {
      {"ANSI\r\n2025-01-01 00:00:00 doorhost[1]: forged\x1b[2J",
       "the caller's terminal is ANSI\\x0d\\x0a2025-01-01 00:00:00 doorhost[1]: forged\\x1b[2J: cp437"},
      {std::string(2000, 'A'), "the caller's terminal is " + std::string(160, 'A') + "...: cp437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.substr(0, 10));
    TelnetServer server({"--strict", VTXCHECK_MODULE_PATH, "lacks", "1"});
    TelnetClient client(server.port(), ClientTerminal{c.type, 80, 25, true});
    EXPECT_TRUE(client.PumpToEnd());
    EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr(c.logged));
    StopServer(server);
  }
}

// The server takes only the options it offers: every other DO or WILL is refused, and a compression the
// caller begins anyway (COMPRESS2's start marker) changes nothing: what follows is read as it comes.
TEST(HostileCaller, OptionsNotOfferedAreRefused) {
  TelnetServer server({"--strict", VTXCHECK_MODULE_PATH, "readkeys", "3"});
  TelnetClient client(server.port());
  ASSERT_TRUE(client.PumpUntil([&] { return client.Wire().find("\xff\xfa\x18\x01\xff\xf0") != std::string::npos; }));
  struct Case {
    unsigned char ask, option;
    std::string answer;
  } cases[] = {
      {TELNET_WILL, TELNET_TELOPT_COMPRESS2, "\xff\xfe\x56"},  // DONT
      {TELNET_DO, TELNET_TELOPT_COMPRESS2, "\xff\xfc\x56"},    // WONT
      {TELNET_DO, 85, "\xff\xfc\x55"},  // COMPRESS, the first MCCP
      {TELNET_WILL, TELNET_TELOPT_NEW_ENVIRON, "\xff\xfe\x27"},
      {TELNET_DO, TELNET_TELOPT_TTYPE, "\xff\xfc\x18"},  // the server asks for the client's type, it has none
  };
  for (const Case& c : cases) client.Ask(c.ask, c.option);
  ASSERT_TRUE(client.PumpUntil([&] {
    for (const Case& c : cases)
      if (client.Wire().find(c.answer) == std::string::npos) return false;
    return true;
  })) << testing::PrintToString(client.Wire());
  client.SendRaw("\xff\xfa\x56\xff\xf0");  // COMPRESS2 begins: a client would send deflated data from here
  client.Send("abc");
  EXPECT_TRUE(client.PumpToEnd());
  EXPECT_THAT(client.Data(), HasSubstr("readkeys 3: 0061 0062 0063"));
  EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
  EXPECT_THAT(server.Log(), HasSubstr("the caller began COMPRESS2, which is not offered here"));
  StopServer(server);
}

// A storm of calls that connect and drop at once while every node is taken: each is counted, but the log gets
// at most a line a second about them, and the caller on line goes on.
TEST(HostileCaller, AStormOfCallsIsCountedInTheLog) {
  TelnetServer server(Door(Fixture("cyclic"), {"--max-callers", "1", "--max-per-address", "0"}));
  TelnetClient caller(server.port());
  ASSERT_TRUE(caller.PumpUntil([&] { return caller.FramesAt(23).size() >= 2; })) << server.Log();
  constexpr size_t kStorm = 300;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kStorm; ++i) ConnectAndDrop(server.port());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int i = 0; i < 100 && CallsWithoutANode(server.Log()) < kStorm; ++i) usleep(50000);
  size_t lines = 0;
  EXPECT_EQ(CallsWithoutANode(server.Log(), &lines), kStorm) << server.Log();
  // a line at the start, one a second while the storm lasts, and the last count
  EXPECT_LE(lines, static_cast<size_t>(seconds) + 3) << server.Log();
  const size_t frames = caller.FramesAt(23).size();
  ASSERT_TRUE(caller.PumpUntil([&] { return caller.FramesAt(23).size() >= frames + 2; }));
  caller.Send("x");
  EXPECT_TRUE(caller.PumpToEnd());
  EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
  StopServer(server);
}

// --max-per-address: an address that has made its calls of the minute is closed at once, with a line that
// says why; the calls already on line, and callers from elsewhere, go on.
TEST(HostileCaller, CallsFromOneAddressAreLimited) {
  TelnetServer server(Door(Fixture("cyclic"), {"--max-callers", "4", "--max-per-address", "2"}));
  std::vector<std::unique_ptr<TelnetClient>> served;
  for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
    served.push_back(std::make_unique<TelnetClient>(server.port(), ClientTerminal{}, from));
    TelnetClient& c = *served.back();
    ASSERT_TRUE(c.PumpUntil([&] { return c.FramesAt(23).size() >= 2; })) << from << "\n" << server.Log();
  }
  TelnetClient third(server.port(), ClientTerminal{}, "127.0.0.1");
  EXPECT_TRUE(third.PumpToEnd(5000));
  EXPECT_EQ(third.Wire(), "too many calls from your address; try again later\r\n");
  EXPECT_TRUE(server.WaitForLog("turned away: its address made 2 calls in the last 60 s (--max-per-address)"))
      << server.Log();
  for (auto& c : served) {
    c->Send("x");
    EXPECT_TRUE(c->PumpToEnd());
  }
  EXPECT_TRUE(server.WaitForLog("ended clean", 3)) << server.Log();
  EXPECT_EQ(Count(server.Log(), "node "), 6u) << server.Log();  // three calls, each begun and ended
  StopServer(server);
}

// A caller who redials the moment its call ended finds its node still taken while that call's process
// finishes (here the host waits for the old line to close); the new call waits for it instead of hearing
// "all nodes busy".
TEST(HostileCaller, ARedialGetsTheNodeItsLastCallLeft) {
  TelnetServer server(Door(Fixture("cyclic"), {"--max-callers", "1"}));
  TelnetClient first(server.port());
  ASSERT_TRUE(first.PumpUntil([&] { return first.FramesAt(23).size() >= 2; })) << server.Log();
  first.Send("x");
  ASSERT_TRUE(first.PumpToEnd());  // the door has ended; this side of the old line stays open
  TelnetClient redial(server.port());
  ASSERT_TRUE(redial.PumpUntil([&] { return redial.FramesAt(23).size() >= 2; })) << server.Log();
  redial.Send("x");
  EXPECT_TRUE(redial.PumpToEnd());
  EXPECT_TRUE(server.WaitForLog("ended clean", 2)) << server.Log();
  EXPECT_THAT(server.Log(), Not(HasSubstr("turned away")));
  StopServer(server);
}

}  // namespace
