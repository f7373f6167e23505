#include "bbs/websocket_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "bbs/charset.h"
#include "bbs/log.h"
#include "common/signals.h"

namespace bbs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr size_t kMostKeys = 65536;  // a caller pasting more than this loses the rest
constexpr size_t kLargestSend = 16384;
constexpr int kFarewellMs = 500;      // for the browser to answer the close
constexpr int kMostDimension = 1000;  // columns or rows the page may say it has

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "size COLUMNS ROWS"
std::optional<LineSize> ParseSize(std::string_view word) {
  constexpr std::string_view kSize = "size ";
  if (!word.starts_with(kSize)) return std::nullopt;
  word.remove_prefix(kSize.size());
  LineSize size;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, size.columns);
  if (ec != std::errc() || p == end || *p != ' ') return std::nullopt;
  auto [q, ec2] = std::from_chars(p + 1, end, size.rows);
  if (ec2 != std::errc() || q != end) return std::nullopt;
  if (size.columns < 1 || size.rows < 1 || size.columns > kMostDimension || size.rows > kMostDimension)
    return std::nullopt;
  return size;
}

}  // namespace

struct WebSocketLine::Impl {
  explicit Impl(int fd) : socket_fd(fd), ws(io) {}
  int socket_fd;
  asio::io_context io{1};
  websocket::stream<asio::ip::tcp::socket> ws;
  std::string request;
  beast::flat_buffer in;
  std::string out;  // the message on its way
  bool accepting = false, open = false, reading = false, writing = false, closing = false;
  bool done = false;  // the line is down, both ways
};

WebSocketLine::WebSocketLine(int fd, std::string bytes) : impl_(std::make_unique<Impl>(fd)) {
  impl_->request = std::move(bytes);
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  beast::error_code ec;
  impl_->ws.next_layer().assign(address.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    impl_->done = true;
    MarkGone("hung up");
  }
}

WebSocketLine::~WebSocketLine() {
  Impl& s = *impl_;
  if (s.open && !s.done) {
    // the message on its way first (one write at a time), then the close, and the browser's answer to it
    const int64_t until = NowMs() + kFarewellMs;
    auto wait = [&](const bool& busy) {
      for (int64_t left; busy && !s.done && (left = until - NowMs()) > 0;) {
        s.io.restart();
        s.io.run_one_for(std::chrono::milliseconds(left));
      }
    };
    wait(s.writing);
    if (!s.writing && !s.done) {
      const bool leaving = signals::EndSignal() != 0;
      const websocket::close_reason reason(leaving ? websocket::close_code::going_away : websocket::close_code::normal,
                                           leaving ? "the board is shutting down" : farewell_);
      s.closing = true;
      s.ws.async_close(reason, [&s](beast::error_code) { s.closing = false; });
      wait(s.closing);
      // the browser's close has come once the read ends (the close completes then too)
      wait(s.reading);
    }
  }
  beast::error_code ec;
  s.ws.next_layer().close(ec);
}

bool WebSocketLine::Open(int timeout_ms) {
  Impl& s = *impl_;
  if (s.done) return false;
  s.ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "doorhost"); }));
  s.ws.read_message_max(kMostMessage);
  s.ws.auto_fragment(false);
  s.ws.binary(true);
  s.accepting = true;
  beast::error_code failed;
  s.ws.async_accept(asio::buffer(s.request), [&s, &failed](beast::error_code ec) {
    s.accepting = false;
    failed = ec;
  });
  const int64_t until = NowMs() + timeout_ms;
  for (int64_t left; s.accepting && !signals::EndSignal() && (left = until - NowMs()) > 0;) {
    s.io.restart();
    s.io.run_one_for(std::chrono::milliseconds(std::min<int64_t>(left, 50)));
  }
  if (s.accepting || failed) {
    HostLog("the caller's browser did not take the line: %s", s.accepting ? "no answer" : failed.message().c_str());
    s.done = true;
    MarkGone("hung up");
    return false;
  }
  s.open = true;
  s.request.clear();
  StartRead();
  // the page says its size as soon as the line is up; keys typed meanwhile wait for the door
  for (int64_t left; window_.Taken() == LineSize{} && !s.done && !signals::EndSignal() && (left = until - NowMs()) > 0;)
    Wait(static_cast<int>(left), false, false);
  return true;
}

void WebSocketLine::StartRead() {
  Impl& s = *impl_;
  if (s.reading || s.done) return;
  s.reading = true;
  s.in.clear();
  s.ws.async_read(s.in, [this](beast::error_code ec, size_t) {
    Impl& t = *impl_;
    t.reading = false;
    if (ec) {
      if (ec == websocket::error::message_too_big)
        HostLog("the caller's page sent a message of more than %zu bytes; the line is dropped", kMostMessage);
      else if (ec != websocket::error::closed && ec != asio::error::eof && ec != asio::error::connection_reset &&
               ec != asio::error::operation_aborted)
        HostLog("the caller's browser broke the line (%s); the line is dropped", ec.message().c_str());
      t.done = true;
      MarkGone("hung up");
      return;
    }
    Take(t.ws.got_text(), beast::buffers_to_string(t.in.data()));
    StartRead();
  });
}

void WebSocketLine::Take(bool text, std::string_view message) {
  if (text && message.starts_with('\0')) {
    if (const auto size = ParseSize(message.substr(1)))
      window_.Give(*size, NowMs());
    else
      HostLog("the caller's page sent a word the host does not know");
    return;
  }
  // a key of the page's keyboard that code page 437 lacks comes as "?"
  const std::string bytes = text ? Cp437FromTerminal(message, Charset::kUtf8, '?').value_or("") : std::string(message);
  keys_.append(bytes, 0, kMostKeys - std::min(kMostKeys, keys_.size()));
}

size_t WebSocketLine::Run() {
  Impl& s = *impl_;
  s.io.restart();
  return s.io.poll();
}

ssize_t WebSocketLine::Send(std::string_view bytes) {
  Impl& s = *impl_;
  Run();
  if (s.done) return -1;
  if (s.writing || bytes.empty()) return 0;
  bytes = bytes.substr(0, kLargestSend);
  s.out.assign(bytes);
  s.writing = true;
  s.ws.async_write(asio::buffer(s.out), [this](beast::error_code ec, size_t) {
    Impl& t = *impl_;
    t.writing = false;
    if (ec) {
      t.done = true;
      MarkGone("hung up");
    }
  });
  Run();
  return static_cast<ssize_t>(bytes.size());
}

ssize_t WebSocketLine::Receive(unsigned char* buffer, size_t size) {
  Run();
  if (keys_.empty()) return impl_->done ? -1 : 0;
  const size_t n = std::min(size, keys_.size());
  keys_.copy(reinterpret_cast<char*>(buffer), n);
  keys_.erase(0, n);
  return static_cast<ssize_t>(n);
}

LineEvents WebSocketLine::Wait(int timeout_ms, bool want_room, bool want_input) {
  Impl& s = *impl_;
  // what came meanwhile (a message taken, a write done) is news for whoever waits: they look again
  const bool happened = Run() > 0;
  auto news = [&] {
    LineEvents events;
    events.input = (want_input && !keys_.empty()) || (s.done && !end_told_);
    end_told_ = end_told_ || s.done;
    events.room = want_room && !s.writing && !s.done;
    return events;
  };
  if (const LineEvents events = news(); events.input || events.room || happened) return events;
  if (const int64_t due = window_.Settle(NowMs()); due >= 0 && (timeout_ms < 0 || due < timeout_ms))
    timeout_ms = static_cast<int>(due);
  // what the connection waits for: the caller's next message, and room for the one on its way
  pollfd p{impl_->socket_fd, static_cast<short>((s.reading ? POLLIN : 0) | (s.writing ? POLLOUT : 0)), 0};
  if (poll(&p, 1, timeout_ms) > 0) Run();
  window_.Settle(NowMs());
  return news();
}

}  // namespace bbs
