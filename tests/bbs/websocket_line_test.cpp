// The web caller's line on its own: the real WebSocketLine over loopback, and a browser's side of our own
// (Boost.Beast's client in a thread of the test).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bbs/fd.h"
#include "bbs/websocket_line.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using bbs::UniqueFd;
using bbs::WebSocketLine;

using Client = websocket::stream<asio::ip::tcp::socket>;

// What the browser's side saw: the messages, and how the line closed.
struct Seen {
  std::string messages;  // binary messages' bytes, one after the other
  int close_code = 0;
  std::string close_reason;
};

// Reads until the line closes.
void ReadToClose(Client& ws, Seen& seen) {
  beast::flat_buffer in;
  beast::error_code ec;
  for (ws.read(in, ec); !ec; ws.read(in, ec)) {
    seen.messages += beast::buffers_to_string(in.data());
    in.clear();
  }
  seen.close_code = ws.reason().code;
  seen.close_reason = std::string(ws.reason().reason.data(), ws.reason().reason.size());
}

// A call: the browser's side opens the line and runs its script in a thread of its own; this side takes the
// connection, reads the upgrade request as the server does, and makes the line of it.
class Call {
 public:
  explicit Call(std::function<void(Client&, Seen&)> script) {
    UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener.get(), 1);
    socklen_t size = sizeof a;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &size);
    const int port = ntohs(a.sin_port);
    browser_ = std::thread([this, port, script] {
      asio::io_context io;
      Client ws(io);
      beast::error_code ec;
      ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
      ws.set_option(websocket::stream_base::decorator(
          [](websocket::request_type& r) { r.set(beast::http::field::origin, "http://127.0.0.1"); }));
      ws.handshake("127.0.0.1", "/door", ec);
      if (ec) return;
      script(ws, seen_);
    });
    const int fd = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    line = std::make_unique<WebSocketLine>(fd, request);
  }
  ~Call() {
    line.reset();
    browser_.join();
  }

  // The browser's side has run its script (and read to the close, where it does).
  const Seen& Done() {
    line.reset();
    browser_.join();
    browser_ = std::thread([] {});
    return seen_;
  }

  // The caller's bytes, waiting on the line for them, until there are n or the line has gone.
  std::string Keys(size_t n, int timeout_ms = 5000) {
    std::string keys;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (keys.size() < n && std::chrono::steady_clock::now() < until) {
      line->Wait(20, false, true);
      unsigned char buffer[256];
      const ssize_t got = line->Receive(buffer, sizeof buffer);
      if (got < 0) break;
      keys.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
    return keys;
  }

  std::unique_ptr<WebSocketLine> line;

 private:
  std::thread browser_;
  Seen seen_;
};

void SendText(Client& ws, const std::string& text) {
  ws.text(true);
  ws.write(asio::buffer(text));
}

TEST(WebSocketLine, CarriesKeysAndTheDoorsBytesAndSaysGoodbye) {
  Call call([](Client& ws, Seen& seen) {
    SendText(ws, std::string("\0size 100 30", 12));
    SendText(ws, std::string("\0shout", 6));  // a word the host does not know changes nothing
    SendText(ws, "x\r");
    SendText(ws, "\xc3\xa9\xe2\x82\xac");  // é is 0x82 in code page 437; the euro sign is not in it
    ws.binary(true);
    ws.write(asio::buffer(std::string("\x01\xff", 2)));  // bytes as they stand
    ReadToClose(ws, seen);
  });
  ASSERT_TRUE(call.line->Open(2000));
  EXPECT_EQ(call.line->Size().columns, 100);
  EXPECT_EQ(call.line->Size().rows, 30);
  EXPECT_TRUE(call.line->TakeResize());
  EXPECT_EQ(call.Keys(6), "x\r\x82?\x01\xff");
  EXPECT_EQ(call.line->Send("\x1b[1;30mhello"), 12);
  for (int i = 0; i < 100 && !call.line->Wait(20, true, false).room; ++i) {
  }
  EXPECT_EQ(call.line->Send("\xe2\x96\x88"), 3);
  EXPECT_TRUE(call.line->GoneReason().empty());
  const Seen& seen = call.Done();
  EXPECT_EQ(seen.messages, "\x1b[1;30mhello\xe2\x96\x88");
  EXPECT_EQ(seen.close_code, 1000);
  EXPECT_EQ(seen.close_reason, "the door has ended");
}

TEST(WebSocketLine, TheFarewellIsTheHosts) {
  Call call([](Client& ws, Seen& seen) { ReadToClose(ws, seen); });
  ASSERT_TRUE(call.line->Open(200));  // a page that never says its size: the line opens all the same
  EXPECT_EQ(call.line->Size().columns, 0);
  call.line->SetFarewell("all nodes busy");
  const Seen& seen = call.Done();
  EXPECT_EQ(seen.close_code, 1000);
  EXPECT_EQ(seen.close_reason, "all nodes busy");
}

// What the page may not do drops the line: a message larger than the host takes (it is refused before its
// bytes come), a frame cut off by a hang-up.
TEST(WebSocketLine, DropsTheLineOnAnOversizedMessageOrAHangUpMidFrame) {
  {
    Call call([](Client& ws, Seen& seen) {
      ws.binary(true);
      beast::error_code ec;
      ws.write(asio::buffer(std::string(WebSocketLine::kMostMessage + 1, 'k')), ec);
      ReadToClose(ws, seen);
    });
    ASSERT_TRUE(call.line->Open(200));
    EXPECT_EQ(call.Keys(1), "");
    EXPECT_EQ(call.line->GoneReason(), "hung up");
    EXPECT_EQ(call.Done().close_code, static_cast<int>(websocket::close_code::too_big));
  }
  {
    Call call([](Client& ws, Seen&) {
      // a masked binary frame's head saying 300 bytes, four of the mask, then ten bytes of the 300, and gone
      const std::string half = std::string("\x82\xfe\x01\x2c" "abcd", 8) + std::string(10, 'z');
      asio::write(ws.next_layer(), asio::buffer(half));
      ws.next_layer().close();
    });
    ASSERT_TRUE(call.line->Open(200));
    EXPECT_EQ(call.Keys(1), "");
    EXPECT_EQ(call.line->GoneReason(), "hung up");
    EXPECT_LT(call.line->Send("more"), 0);
  }
}

// A page that stops reading: the line takes a message while the one before is on its way, and no more, so
// that what the door writes waits in the host (where --send-timeout sees it), not in the line.
TEST(WebSocketLine, TakesNothingMoreWhileTheCallerReadsNothing) {
  std::atomic<bool> read{false};
  Call call([&read](Client& ws, Seen& seen) {
    while (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReadToClose(ws, seen);
  });
  ASSERT_TRUE(call.line->Open(200));
  const std::string chunk(16384, 'A');
  size_t taken = 0;
  int without_room = 0;
  for (int i = 0; i < 5000 && without_room < 10; ++i) {
    if (!call.line->Wait(20, true, false).room) {
      ++without_room;
      continue;
    }
    without_room = 0;
    const ssize_t n = call.line->Send(chunk);
    ASSERT_GT(n, 0);
    taken += static_cast<size_t>(n);
  }
  EXPECT_EQ(without_room, 10);
  EXPECT_EQ(call.line->Send(chunk), 0);
  EXPECT_LT(taken, 64u << 20);  // what the kernel's buffers on the way hold, and one message
  read = true;
  for (int i = 0; i < 500 && !call.line->Wait(20, true, false).room; ++i) {
  }
  EXPECT_EQ(call.line->Send("end"), 3);
  for (int i = 0; i < 100 && !call.line->Wait(20, true, false).room; ++i) {
  }
  const Seen& seen = call.Done();
  EXPECT_EQ(seen.messages.size(), taken + 3);
  EXPECT_TRUE(seen.messages.ends_with("AAAend"));
}

}  // namespace
