#include "web_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace doortest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

int64_t Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct WebClient::Impl {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws{io};
  beast::flat_buffer in;
};

WebClient::WebClient(int port, WebClientOptions options) : impl_(std::make_unique<Impl>()) {
  auto& socket = impl_->ws.next_layer();
  beast::error_code ec;
  socket.open(asio::ip::tcp::v4(), ec);
  if (options.receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer), ec);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  const std::string origin = options.origin == "page" ? "http://127.0.0.1:" + std::to_string(port) : options.origin;
  impl_->ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
    if (!origin.empty()) request.set(beast::http::field::origin, origin);
    request.set(beast::http::field::user_agent, "WebClient/1.0 (doorhost's tests)");
  }));
  if (!ec) impl_->ws.handshake("127.0.0.1:" + std::to_string(port), "/door", ec);
  if (ec) {
    refusal_ = ec.message();
    ended_ = true;
    return;
  }
  opened_ = true;
  impl_->ws.binary(false);
  if (options.say_size) impl_->ws.write(asio::buffer(std::string("\0size 80 25", 11)), ec);
}

WebClient::~WebClient() = default;

bool WebClient::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  while (!done() && !ended_) {
    const int64_t left = end - Ms();
    if (left <= 0) break;
    // a message at a time, once its first bytes are there (the host sends each whole)
    pollfd p{impl_->ws.next_layer().native_handle(), POLLIN, 0};
    if (impl_->in.size() == 0 && poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) <= 0) continue;
    beast::error_code ec;
    impl_->ws.read(impl_->in, ec);
    if (ec) {
      ended_ = true;
      close_code_ = impl_->ws.reason().code;
      close_reason_ = std::string(impl_->ws.reason().reason.data(), impl_->ws.reason().reason.size());
      break;
    }
    const std::string bytes = beast::buffers_to_string(impl_->in.data());
    impl_->in.clear();
    data_ += bytes;
    screen_.Feed(bytes.data(), bytes.size());
  }
  return done();
}

bool WebClient::PumpToEnd(int timeout_ms) {
  PumpUntil([] { return false; }, timeout_ms);
  return ended_;
}

void WebClient::SendKeys(std::string_view text) {
  beast::error_code ec;
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text.data(), text.size()), ec);
}

void WebClient::SendBinary(std::string_view bytes) {
  beast::error_code ec;
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(bytes.data(), bytes.size()), ec);
}

void WebClient::SendRaw(std::string_view wire) {
  beast::error_code ec;
  asio::write(impl_->ws.next_layer(), asio::buffer(wire.data(), wire.size()), ec);
}

void WebClient::HangUp() {
  beast::error_code ec;
  impl_->ws.next_layer().close(ec);
  ended_ = true;
}

}  // namespace doortest
