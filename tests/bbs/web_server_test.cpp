// doorhost --web on a loopback port: the real module for each web caller in a process of its own, the callers
// a WebSocket client of the test's own (Boost.Beast) whose screens are read back through libvterm; and the
// protocol's edges: what the server refuses, and the callers it must notice.
#include <signal.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count.h"
#include "door_fixtures.h"
#include "telnet_client.h"
#include "web_client.h"

namespace {

using doortest::ClientTerminal;
using doortest::DoorArgs;
using doortest::Fixture;
using doortest::TelnetClient;
using doortest::TelnetServer;
using doortest::TempHome;
using doortest::WebClient;
using doortest::WebClientOptions;
using testing::HasSubstr;
using testing::Not;

// doorhost --web (and --telnet) on loopback, with the door at row 24 and one animation file.
TelnetServer WebServer(const std::string& home, const std::vector<std::string>& options = {}) {
  return TelnetServer(DoorArgs(home, {"24", "1", "BACKDROP.ANS"}, options), "127.0.0.1:0", "", {}, "127.0.0.1:0");
}

void StopServer(TelnetServer& server, int code = 0) {
  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.WaitExit(), code) << server.Log();
  EXPECT_THAT(server.Stderr(), Not(HasSubstr("ERROR")));  // sanitizer reports
}

TEST(WebServer, ServesTheDoorOverTheLineAndEndsOnAKey) {
  TelnetServer server = WebServer(Fixture("static"));
  ASSERT_GT(server.web_port(), 0) << server.Stderr();
  WebClient client(server.web_port());
  ASSERT_TRUE(client.Opened()) << client.Refusal();
  ASSERT_TRUE(client.PumpUntil([&] { return client.screen().Row(23).find("STILL") != std::string::npos; }))
      << server.Log();
  EXPECT_EQ(client.screen().Row(0), "FIXTURE BACKDROP");
  EXPECT_EQ(client.screen().Row(23), "    ──┤ STILL ├──");  // code page 437 as UTF-8
  client.SendKeys("\r");
  EXPECT_TRUE(client.PumpToEnd());
  EXPECT_TRUE(client.screen().ScreenBlank());  // the door's end steps
  EXPECT_EQ(client.CloseCode(), 1000);
  EXPECT_EQ(client.CloseReason(), "the door has ended");
  EXPECT_TRUE(server.WaitForLog("ended clean"));
  const std::string log = server.Log();
  EXPECT_THAT(log, testing::ContainsRegex(R"(node 1: a call from 127\.0\.0\.1:[0-9]+ \(web, WebClient/1\.0 \(doorhost's tests\)\) \(process [0-9]+\))"));
  EXPECT_THAT(log, HasSubstr("the caller's window is 80x25"));
  EXPECT_THAT(log, HasSubstr("the door ended after a key"));
  StopServer(server);
}

// Refused before any process starts: another site's page (the HTTP side's own tests see its 403).
TEST(WebServer, RefusesForeignPagesAndMalformedUpgradesWithoutANode) {
  TelnetServer server = WebServer(Fixture("static"), {"--web-origin", "https://friend.example"});
  struct Case {
    WebClientOptions options;
    bool refused;
  } cases[] = {
      {{"http://evil.example"}, true},
      {{"http://127.0.0.1:1"}, true},
      {{"https://friend.example"}, false},
      {{""}, false},  // no browser's page at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.origin);
    WebClient client(server.web_port(), c.options);
    if (c.refused) {
      EXPECT_FALSE(client.Opened());
      continue;
    }
    ASSERT_TRUE(client.Opened()) << client.Refusal();
    ASSERT_TRUE(client.PumpUntil([&] { return client.screen().Row(23).find("STILL") != std::string::npos; }));
    client.SendKeys("x");
    EXPECT_TRUE(client.PumpToEnd());
  }
  EXPECT_TRUE(server.WaitForLog("ended clean", 2));
  EXPECT_EQ(doortest::Count(server.Log(), "(web, "), 2u);  // the refused took no node
  EXPECT_THAT(server.Log(), testing::ContainsRegex(
      R"(a call from 127\.0\.0\.1:[0-9]+ \(a page of http://evil\.example\) refused: a page not of this board's origin)"));
  StopServer(server);
}

// A caller's page that breaks the line's rules, or leaves: a message too large, a frame cut off by a hang-up;
// a caller who stops reading, noticed by --send-timeout. Each ends the door through its end steps, clean.
TEST(WebServer, NoticesCallersWhoBreakOffOrStopReading) {
  TempHome big;
  std::string art;
  while (art.size() < 1500000) art += std::string(78, 'X') + "\r\n";
  big.Write("BACKDROP.ANS", art);
  big.Write("ENTERS/ENTER1.ANS", "2 N 50 1\r\nTICK\r\nTOCK\r\n");
  struct Case {
    const char* name;
    std::string home;
    const char* reason;
  } cases[] = {
      {"oversized message", Fixture("cyclic"), "the door ended: hung up"},
      {"hang-up mid-frame", Fixture("cyclic"), "the door ended: hung up"},
      {"stops reading", big.path().string(), "the door ended: took no output for 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetServer server = WebServer(c.home, {"--send-timeout", "1"});
    WebClientOptions options;
    options.receive_buffer = 4096;
    WebClient client(server.web_port(), options);
    ASSERT_TRUE(client.PumpUntil([&] { return client.Data().size() > 100; })) << server.Log();
    if (std::string(c.name) == "oversized message") {
      client.SendBinary(std::string(65537, 'k'));
      EXPECT_TRUE(client.PumpToEnd());
      EXPECT_EQ(client.CloseCode(), 1009);
    } else if (std::string(c.name) == "hang-up mid-frame") {
      client.SendRaw(std::string("\x82\xfe\x01\x2c" "abcd", 8) + std::string(10, 'z'));
      client.HangUp();
    }  // else: reads nothing more
    EXPECT_TRUE(server.WaitForLog(c.reason, 1, 8000)) << server.Log();
    EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
    StopServer(server);
  }
}

// Telnet and web callers share the nodes: past --max-callers a web caller hears "all nodes busy" on the
// terminal and in the close, and the page is still served; SIGTERM to the server ends each call through the
// door's end steps, the web caller's with the words that the board is shutting down.
TEST(WebServer, SharesTheNodesWithTelnetAndEndsEveryCallOnSigterm) {
  TelnetServer server = WebServer(Fixture("static"), {"--max-callers", "2"});
  TelnetClient telnet(server.port());
  ASSERT_TRUE(telnet.PumpUntil([&] { return telnet.screen().Row(23).find("STILL") != std::string::npos; }));
  WebClient web(server.web_port());
  ASSERT_TRUE(web.PumpUntil([&] { return web.screen().Row(23).find("STILL") != std::string::npos; }));
  WebClient busy(server.web_port());
  ASSERT_TRUE(busy.Opened());
  EXPECT_TRUE(busy.PumpToEnd());
  EXPECT_EQ(busy.screen().Row(0), "all nodes busy");
  EXPECT_EQ(busy.CloseCode(), 1000);
  EXPECT_EQ(busy.CloseReason(), "all nodes busy");
  TelnetClient busy_telnet(server.port());
  EXPECT_TRUE(busy_telnet.PumpToEnd());
  EXPECT_THAT(busy_telnet.Data(), HasSubstr("all nodes busy"));

  kill(server.pid(), SIGTERM);
  EXPECT_TRUE(web.PumpToEnd());
  EXPECT_TRUE(web.screen().ScreenBlank());
  EXPECT_EQ(web.CloseCode(), 1001);
  EXPECT_EQ(web.CloseReason(), "the board is shutting down");
  EXPECT_TRUE(telnet.PumpToEnd());
  EXPECT_EQ(server.WaitExit(), 0) << server.Log();
  EXPECT_EQ(doortest::Count(server.Log(), "ended clean"), 2u) << server.Log();
}

}  // namespace
