// The web server's HTTP side on its own, in this process: real sockets on loopback, the test's clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bbs/web_files.h"
#include "bbs/web_http.h"

namespace {

using bbs::UniqueFd;
using bbs::WebConnections;
using bbs::WebSettings;
using bbs::WebUpgrade;
using testing::HasSubstr;
using testing::StartsWith;

// A listener on loopback, the connections the test's clients make, and the web side serving them.
class Rig {
 public:
  explicit Rig(WebSettings settings = {}) : web_(std::move(settings)) {
    listener_ = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_.get(), 64);
    socklen_t size = sizeof a;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }

  // A client's connection, already taken by the web side.
  UniqueFd Connect() {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Pump();
    return fd;
  }

  // One round of the server's loop: new connections taken, a short wait, what came handled.
  void Pump(int wait_ms = 20) {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) break;
      web_.Add(UniqueFd(fd), peer, size, now_);
    }
    std::vector<pollfd> fds;
    web_.Watch(fds);
    poll(fds.data(), fds.size(), wait_ms);
    for (WebUpgrade& u : web_.Handle(fds, 0, now_)) upgrades_.push_back(std::move(u));
  }

  // Sends the bytes and reads the answer: until the connection closes, or the head and as many bytes of body
  // as it says have come.
  std::string Exchange(int fd, const std::string& request, bool head_only = false) {
    if (!request.empty()) {
      EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    }
    std::string answer;
    const size_t upgrades = upgrades_.size();
    for (int round = 0; round < 200 && upgrades_.size() == upgrades; ++round) {
      Pump(5);
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) break;
      if (n > 0) answer.append(buffer, static_cast<size_t>(n));
      const size_t end = answer.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const size_t length_at = answer.find("Content-Length: ");
      const size_t length = length_at < end && !head_only ? std::stoul(answer.substr(length_at + 16)) : 0;
      if (answer.size() >= end + 4 + length) break;
    }
    return answer;
  }

  // Whether the web side has closed the client's connection (it reads the end, after any answer).
  bool Closed(int fd) {
    for (int round = 0; round < 100; ++round) {
      Pump(5);
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
  }

  void Advance(int64_t us) { now_ += us; }
  WebConnections& web() { return web_; }
  std::vector<WebUpgrade>& upgrades() { return upgrades_; }
  int port() const { return port_; }

 private:
  WebConnections web_;
  UniqueFd listener_;
  int port_ = 0;
  int64_t now_ = 1000000;
  std::vector<WebUpgrade> upgrades_;
};

std::string Get(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: board.example\r\n" + headers + "\r\n";
}

std::string Upgrade(const std::string& headers) {
  return "GET /door HTTP/1.1\r\nHost: board.example\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
         headers + "\r\n";
}

std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The page's own files and nothing else; a WebSocket upgrade only as Beast will take it.
TEST(WebHttp, AnswersFromTheBuiltInFilesAlone) {
  struct Case {
    std::string request;
    const char* status;
    const char* has;  // in the head or body
  } cases[] = {
      {Get("/"), "HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8"},
      {Get("/"), "HTTP/1.1 200 OK", "Content-Security-Policy: default-src 'self'"},
      {Get("/?from=menu"), "HTTP/1.1 200 OK", "<!doctype html>"},
      {Get("/xterm.mjs"), "HTTP/1.1 200 OK", "Content-Type: text/javascript"},
      {Get("/vga.woff2"), "HTTP/1.1 200 OK", "Content-Type: font/woff2"},
      {Get("/door.js"), "HTTP/1.1 200 OK", "X-Content-Type-Options: nosniff"},
      {Get("/index.html"), "HTTP/1.1 404 Not Found", "no such file"},
      {Get("/../etc/passwd"), "HTTP/1.1 404 Not Found", "no such file"},
      {Get("/%2e%2e/etc/passwd"), "HTTP/1.1 404 Not Found", "no such file"},
      {Get("/etc/passwd"), "HTTP/1.1 404 Not Found", "no such file"},
      {"DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD"},
      {Get("/", "If-None-Match: " + std::string(bbs::FindWebFile("/")->etag) + "\r\n"), "HTTP/1.1 304 Not Modified",
       "ETag: "},
      // upgrades that Beast's accept would refuse start no caller's process
      {"GET /door HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "a WebSocket"},  // no key
      {"GET /door HTTP/1.0\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "a WebSocket"},
      {"GET /door HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "a WebSocket"},  // no host
      {"GET /door HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 426 Upgrade Required", "Sec-WebSocket-Version: 13"},
      {"GET /other HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 404 Not Found", "no such file"},
  };
  Rig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    UniqueFd client = rig.Connect();
    const std::string answer = rig.Exchange(client.get(), c.request);
    EXPECT_EQ(Status(answer), c.status);
    EXPECT_THAT(answer, HasSubstr(c.has));
  }
  EXPECT_TRUE(rig.upgrades().empty());
}

// The bytes served are the files' own, the build's binary font too.
TEST(WebHttp, ServesEachFileAsItIs) {
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string source = std::getenv("SOURCE_DIR"), build = std::getenv("BUILD_DIR");
  Rig rig;
  for (const auto& [path, file] : {std::pair{"/door.js", source + "/bbs/web/door.js"},
                                   std::pair{"/vga.woff2", build + "/bbs/web/vga.woff2"}}) {
    SCOPED_TRACE(path);
    const std::string bytes = slurp(file);
    ASSERT_GT(bytes.size(), 1000u);
    UniqueFd client = rig.Connect();
    const std::string answer = rig.Exchange(client.get(), Get(path));
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), bytes);
  }
}

TEST(WebHttp, AnswersHeadWithoutTheBody) {
  Rig rig;
  UniqueFd client = rig.Connect();
  const std::string answer = rig.Exchange(client.get(), "HEAD /xterm.mjs HTTP/1.1\r\nHost: x\r\n\r\n", true);
  EXPECT_EQ(Status(answer), "HTTP/1.1 200 OK");
  EXPECT_THAT(answer, HasSubstr("Content-Length: " + std::to_string(bbs::FindWebFile("/xterm.mjs")->body.size())));
  EXPECT_EQ(answer.size(), answer.find("\r\n\r\n") + 4);
  // the connection is kept for the next request
  EXPECT_EQ(Status(rig.Exchange(client.get(), Get("/door.css"))), "HTTP/1.1 200 OK");
}

// Requests that come together are answered in turn; one that asks to close is the last.
TEST(WebHttp, AnswersPipelinedRequestsInTurn) {
  Rig rig;
  UniqueFd client = rig.Connect();
  const std::string css = std::string(bbs::FindWebFile("/door.css")->body);
  std::string all = rig.Exchange(client.get(), Get("/door.css") + Get("/nothing") + Get("/door.css", "Connection: close\r\n"));
  for (int i = 0; i < 20 && !rig.Closed(client.get()); ++i) {
  }
  char rest[65536];
  for (ssize_t n; (n = recv(client.get(), rest, sizeof rest, MSG_DONTWAIT)) > 0;) all.append(rest, static_cast<size_t>(n));
  EXPECT_EQ(all.find("HTTP/1.1 200 OK"), 0u);
  const size_t second = all.find("HTTP/1.1 404 Not Found");
  const size_t third = all.rfind("HTTP/1.1 200 OK");
  EXPECT_NE(second, std::string::npos);
  EXPECT_GT(third, second);
  EXPECT_THAT(all.substr(third), HasSubstr("Connection: close"));
  EXPECT_TRUE(all.ends_with(css));
}

// A request that is not one gets 400 (a head too large 431, a body 413), and the connection is closed.
TEST(WebHttp, RefusesMalformedAndOversizedRequestsAndCloses) {
  struct Case {
    std::string request;
    const char* status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET http://board.example/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 413 Payload Too Large"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {Get("/door"), "HTTP/1.1 400 Bad Request"},  // the door's line is no page
  };
  Rig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    UniqueFd client = rig.Connect();
    EXPECT_EQ(Status(rig.Exchange(client.get(), c.request)), c.status);
    EXPECT_TRUE(rig.Closed(client.get()));
  }
  for (int i = 0; i < 20 && rig.web().Count() > 0; ++i) rig.Pump(5);
  EXPECT_EQ(rig.web().Count(), 0u);
}

// An upgrade to the door's path, whole and from the page's own origin (or one the sysop allows, or from no
// page at all), is handed over with the bytes read; any other is answered and closed.
TEST(WebHttp, HandsOverUpgradesFromThePagesOwnOrigin) {
  struct Case {
    std::string headers;
    const char* refused;  // the status, or nullptr when handed over
  } cases[] = {
      {"Origin: http://board.example\r\nUser-Agent: TestBrowser/1.0\r\n", nullptr},
      {"Origin: HTTP://Board.Example\r\n", nullptr},
      {"", nullptr},  // no browser: no page to speak for
      {"Origin: https://friend.example\r\n", nullptr},  // --web-origin
      {"Origin: http://evil.example\r\n", "HTTP/1.1 403 Forbidden"},
      {"Origin: https://board.example\r\n", "HTTP/1.1 403 Forbidden"},  // not through a trusted proxy
      {"Origin: null\r\n", "HTTP/1.1 403 Forbidden"},
  };
  WebSettings settings;
  settings.origins = {"https://friend.example"};
  Rig rig(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    rig.upgrades().clear();
    UniqueFd client = rig.Connect();
    const std::string request = Upgrade(c.headers);
    ASSERT_EQ(send(client.get(), request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    if (c.refused) {
      EXPECT_EQ(Status(rig.Exchange(client.get(), "")), c.refused);
      EXPECT_TRUE(rig.Closed(client.get()));
      EXPECT_TRUE(rig.upgrades().empty());
      continue;
    }
    for (int i = 0; i < 50 && rig.upgrades().empty(); ++i) rig.Pump(5);
    ASSERT_EQ(rig.upgrades().size(), 1u);
    const WebUpgrade& u = rig.upgrades()[0];
    EXPECT_EQ(u.bytes, request);
    EXPECT_EQ(u.path, "/door");
    EXPECT_EQ(u.address, "127.0.0.1");
    EXPECT_THAT(u.peer, StartsWith("127.0.0.1:"));
    if (c.headers.find("TestBrowser") != std::string::npos) {
      EXPECT_EQ(u.browser, "TestBrowser/1.0");
    }
    EXPECT_TRUE(u.fd);
    EXPECT_EQ(rig.web().Count(), 0u);  // the connection is the caller's now
  }
}

// Behind a trusted proxy the caller is the one its X-Forwarded-For names, and the page's origin has the scheme
// the proxy says; from anyone else those headers count for nothing.
TEST(WebHttp, TakesForwardedHeadersOnlyFromATrustedProxy) {
  struct Case {
    const char* trusted;  // --trusted-proxy
    std::string headers;
    const char* address;  // nullptr: refused (403)
    const char* peer_starts;
  } cases[] = {
      {"127.0.0.1", "X-Forwarded-For: 203.0.113.9\r\n", "203.0.113.9", "203.0.113.9 through 127.0.0.1:"},
      {"127.0.0.0/8", "X-Forwarded-For: 198.51.100.1, 203.0.113.9\r\n", "203.0.113.9", "203.0.113.9 through"},
      // a trusted hop in the list is passed over; what the caller wrote before it is not believed
      {"127.0.0.1", "X-Forwarded-For: 10.9.9.9, 203.0.113.9, 127.0.0.1\r\n", "203.0.113.9", "203.0.113.9 through"},
      {"127.0.0.1", "X-Forwarded-For: 2001:db8::7\r\n", "2001:db8::7", "2001:db8::7 through"},
      {"127.0.0.1", "X-Forwarded-For: not-an-address\r\n", "127.0.0.1", "127.0.0.1:"},
      {"192.0.2.1", "X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.1", "127.0.0.1:"},  // not from the proxy
      {"127.0.0.1", "X-Forwarded-Proto: https\r\nOrigin: https://board.example\r\n", "127.0.0.1", "127.0.0.1:"},
      {"192.0.2.1", "X-Forwarded-Proto: https\r\nOrigin: https://board.example\r\n", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trusted) + " " + c.headers);
    WebSettings settings;
    settings.trusted_proxies = {*bbs::ParseIpRange(c.trusted)};
    Rig rig(settings);
    UniqueFd client = rig.Connect();
    const std::string answer = rig.Exchange(client.get(), Upgrade(c.headers));
    if (!c.address) {
      EXPECT_EQ(Status(answer), "HTTP/1.1 403 Forbidden");
      continue;
    }
    ASSERT_EQ(rig.upgrades().size(), 1u) << answer;
    EXPECT_EQ(rig.upgrades()[0].address, c.address);
    EXPECT_THAT(rig.upgrades()[0].peer, StartsWith(c.peer_starts));
  }
}

// No connection lasts without a whole request: a head that does not end in time, a kept-alive connection left
// idle, an answer not read.
TEST(WebHttp, ClosesConnectionsThatTakeTooLong) {
  Rig rig;
  UniqueFd fresh = rig.Connect();
  UniqueFd partial = rig.Connect();
  send(partial.get(), "GET / HTTP/1.1\r\nHo", 18, 0);
  UniqueFd kept = rig.Connect();
  EXPECT_EQ(Status(rig.Exchange(kept.get(), Get("/door.css"))), "HTTP/1.1 200 OK");
  rig.Pump();
  EXPECT_EQ(rig.web().Count(), 3u);
  rig.Advance(WebConnections::kRequestTimeoutUs - 1000);
  rig.Pump();
  EXPECT_EQ(rig.web().Count(), 3u);
  rig.Advance(2000);
  EXPECT_TRUE(rig.Closed(fresh.get()));
  EXPECT_TRUE(rig.Closed(partial.get()));
  EXPECT_EQ(rig.web().Count(), 1u);
  rig.Advance(WebConnections::kIdleTimeoutUs);
  EXPECT_TRUE(rig.Closed(kept.get()));
  EXPECT_EQ(rig.web().Count(), 0u);
}

// One address has a share of the connections; when all are taken, the one idle longest makes room.
TEST(WebHttp, BoundsTheConnectionsAtOnce) {
  WebSettings settings;
  settings.most_per_address = 3;
  Rig per_address(settings);
  std::vector<UniqueFd> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(per_address.Connect());
  EXPECT_EQ(per_address.web().Count(), 3u);
  EXPECT_TRUE(per_address.Closed(clients[3].get()));

  settings.most_per_address = 10;
  settings.most_connections = 3;
  Rig all(settings);
  std::vector<UniqueFd> more;
  more.push_back(all.Connect());
  all.Advance(1000);
  more.push_back(all.Connect());
  send(more.back().get(), "GET", 3, 0);  // a request on its way is not idle
  all.Advance(1000);
  more.push_back(all.Connect());
  all.Advance(1000);
  more.push_back(all.Connect());
  EXPECT_EQ(all.web().Count(), 3u);
  EXPECT_TRUE(all.Closed(more[0].get()));
  EXPECT_EQ(Status(all.Exchange(more[1].get(), " / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
}

}  // namespace
