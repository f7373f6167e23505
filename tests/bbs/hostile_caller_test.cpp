// doorhost --telnet against a hostile caller: text meant to forge the sysop's log, options the server never
// offered, floods before the door starts, storms of calls. Every case leaves only printable lines in the log.
#include <signal.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "door_fixtures.h"
#include "log_lines.h"
#include "telnet_client.h"

namespace {

using doortest::ClientTerminal;
using doortest::Fixture;
using doortest::TelnetClient;
using doortest::TelnetServer;
using doortest::UnprintableLines;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using namespace std::string_literals;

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

}  // namespace
