#include "bbs/web_http.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "bbs/log.h"
#include "bbs/web_files.h"

namespace bbs {

namespace http = boost::beast::http;

namespace {

constexpr int64_t kDrainUs = 2000000;  // for the client to read a last answer before the connection closes
constexpr int kMostRequests = 1000;    // on one connection; then it is closed after the answer

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string PeerText(const IpAddress& ip, const sockaddr_storage& address) {
  const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
  const int port = ntohs(address.ss_family == AF_INET6 ? in6->sin6_port : in->sin_port);
  return (ip.v6 ? "[" + IpText(ip) + "]" : IpText(ip)) + ":" + std::to_string(port);
}

bool IsTrusted(const std::vector<IpRange>& proxies, const IpAddress& ip) {
  return std::any_of(proxies.begin(), proxies.end(), [&](const IpRange& r) { return r.Contains(ip); });
}

using Request = http::request<http::empty_body>;

// The caller behind a trusted proxy: of the addresses X-Forwarded-For lists, the last that is not itself a
// trusted proxy (the ones before it are what the caller's side wrote, and anyone can write anything there).
std::optional<IpAddress> ForwardedFor(const Request& request, const std::vector<IpRange>& proxies) {
  std::vector<std::string_view> hops;
  for (auto range = request.equal_range("X-Forwarded-For"); range.first != range.second; ++range.first) {
    std::string_view value = range.first->value();
    for (size_t comma; !value.empty(); value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1)) {
      comma = value.find(',');
      hops.push_back(Trim(value.substr(0, comma)));
    }
  }
  std::optional<IpAddress> caller;
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const auto ip = ParseIp(*hop);
    if (!ip) break;
    caller = ip;
    if (!IsTrusted(proxies, *ip)) break;
  }
  return caller;
}

// What Beast's accept asks of an upgrade beyond is_upgrade, so that no caller's process starts for one it refuses.
bool IsWholeUpgrade(const Request& request) {
  const auto key = request[http::field::sec_websocket_key];
  return request.version() == 11 && request.count(http::field::host) && !key.empty() && key.size() <= 24;
}

}  // namespace

struct WebConnections::Connection {
  enum State { kReading, kWriting, kDraining };
  UniqueFd fd;
  IpAddress ip;
  std::string peer;  // address:port
  bool from_proxy = false;
  State state = kReading;
  std::string in;          // read and not yet taken as a request
  std::string head;        // the answer's status line and headers
  std::string own_body;    // a text answer's body
  std::string_view body;   // the answer's body (a built-in file, or own_body)
  size_t sent = 0;         // of head and body
  bool close_after = false;
  int requests = 0;
  int64_t deadline = 0;
};

WebConnections::WebConnections(WebSettings settings) : settings_(std::move(settings)) {}
WebConnections::~WebConnections() = default;

size_t WebConnections::Count() const { return connections_.size(); }

void WebConnections::CloseAll() { connections_.clear(); }

void WebConnections::Add(UniqueFd fd, const sockaddr_storage& address, socklen_t, int64_t now) {
  const auto ip = IpOf(address);
  if (!ip) return;
  const bool proxy = IsTrusted(settings_.trusted_proxies, *ip);
  // one address gets a share of the connections (a proxy stands for many callers)
  if (!proxy && std::count_if(connections_.begin(), connections_.end(),
                              [&](const Connection& c) { return c.ip == *ip; }) >= static_cast<long>(settings_.most_per_address))
    return;
  if (connections_.size() >= settings_.most_connections) {
    // room is made by the connection that has waited longest without sending a request
    auto idle = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if (it->state == Connection::kReading && it->in.empty() && (idle == connections_.end() || it->deadline < idle->deadline))
        idle = it;
    if (idle == connections_.end()) return;
    Close(idle);
  }
  Connection& c = connections_.emplace_back();
  c.fd = std::move(fd);
  c.ip = *ip;
  c.peer = PeerText(*ip, address);
  c.from_proxy = proxy;
  c.deadline = now + kRequestTimeoutUs;
}

void WebConnections::Watch(std::vector<pollfd>& fds) const {
  for (const Connection& c : connections_)
    fds.push_back({c.fd.get(), static_cast<short>(c.state == Connection::kWriting ? POLLOUT : POLLIN), 0});
}

int64_t WebConnections::Due() const {
  int64_t due = INT64_MAX;
  for (const Connection& c : connections_) due = std::min(due, c.deadline);
  return due;
}

void WebConnections::Close(std::list<Connection>::iterator it) { connections_.erase(it); }

std::vector<WebUpgrade> WebConnections::Handle(const std::vector<pollfd>& fds, size_t first, int64_t now) {
  std::vector<WebUpgrade> upgrades;
  size_t i = first;
  for (auto it = connections_.begin(); it != connections_.end() && i < fds.size(); ++i) {
    Connection& c = *it;
    const short events = fds[i].revents;
    bool keep = true;
    if (fds[i].fd != c.fd.get()) {  // not one Watch saw (the list changed in between)
      ++it;
      continue;
    }
    if (events & POLLOUT) keep = Serve(c, now, upgrades);
    if (keep && c.fd && (events & (POLLIN | POLLHUP | POLLERR)) && c.state != Connection::kWriting)
      keep = Read(c, now, upgrades);
    if (keep && now >= c.deadline) keep = false;
    it = keep ? std::next(it) : connections_.erase(it);
  }
  // the rest, past their time without news
  for (auto it = connections_.begin(); it != connections_.end();)
    it = now >= it->deadline ? connections_.erase(it) : std::next(it);
  // a connection handed over leaves the list with its descriptor
  connections_.remove_if([](const Connection& c) { return !c.fd; });
  return upgrades;
}

bool WebConnections::Read(Connection& c, int64_t now, std::vector<WebUpgrade>& upgrades) {
  char buffer[4096];
  const ssize_t n = recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (n == 0) return false;  // the client has closed (or, draining, read our last answer)
  if (c.state == Connection::kDraining) return true;
  if (c.in.empty()) c.deadline = std::min(c.deadline, now + kRequestTimeoutUs);
  c.in.append(buffer, static_cast<size_t>(n));
  return Serve(c, now, upgrades);
}

bool WebConnections::Serve(Connection& c, int64_t now, std::vector<WebUpgrade>& upgrades) {
  // answers in turn the requests that have come whole, as long as the client takes the answers
  for (;;) {
    if (c.state == Connection::kWriting && !Write(c, now)) return false;
    if (c.state != Connection::kReading || c.in.empty()) return true;
    Parse(c, now, upgrades);
    if (!c.fd || c.state == Connection::kReading) return true;  // handed over, or the rest has not come
  }
}

void WebConnections::Parse(Connection& c, int64_t now, std::vector<WebUpgrade>& upgrades) {
  http::request_parser<http::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kHeadLimit));
  boost::beast::error_code ec;
  const size_t used = parser.put(boost::asio::buffer(c.in), ec);
  if (ec == http::error::need_more) {
    // a head that has not ended within the limit will not become one
    if (c.in.size() <= kHeadLimit) return;
    ec = http::error::header_limit;
  }
  if (ec == http::error::header_limit) {
    Answer(c, 431, "the request's head is too large", true, now);
    return;
  }
  if (ec) {
    Answer(c, 400, "a malformed request", true, now);
    return;
  }
  if (!parser.is_done()) {  // a body, which nothing here takes
    Answer(c, 413, "a request with a body", true, now);
    return;
  }
  const Request& request = parser.get();
  ++c.requests;
  const bool keep_alive = request.keep_alive() && c.requests < kMostRequests;
  const std::string_view target = request.target();
  if (target.empty() || target.front() != '/') {
    Answer(c, 400, "a target that is not a path", true, now);
    return;
  }
  const std::string_view path = target.substr(0, target.find_first_of("?#"));

  if (path == kDoorPath) {
    if (!boost::beast::websocket::is_upgrade(request) || !IsWholeUpgrade(request)) {
      Answer(c, 400, "the door's line is a WebSocket", true, now);
      return;
    }
    if (request[http::field::sec_websocket_version] != "13") {
      Answer(c, 426, "WebSocket version 13 only", true, now, {{"Sec-WebSocket-Version", "13"}});
      return;
    }
    std::optional<IpAddress> caller;
    std::string scheme = "http";
    if (c.from_proxy) {
      caller = ForwardedFor(request, settings_.trusted_proxies);
      const std::string_view forwarded = request["X-Forwarded-Proto"];
      const std::string proto = Lower(Trim(forwarded.substr(0, forwarded.find(','))));
      if (proto == "https") scheme = proto;
    }
    const std::string peer = caller ? IpText(*caller) + " through " + c.peer : c.peer;
    // A page of another site must not open a line in its visitor's name: the browser says whose page asks.
    const std::string origin = Lower(request[http::field::origin]);
    const std::string own = scheme + "://" + Lower(request[http::field::host]);
    if (!origin.empty() && origin != own &&
        std::none_of(settings_.origins.begin(), settings_.origins.end(),
                     [&](const std::string& o) { return Lower(o) == origin; })) {
      Answer(c, 403, "not from this board's page", true, now);
      refusals_.emplace_back(peer, LogText(origin));
      return;
    }
    WebUpgrade upgrade;
    upgrade.fd = std::move(c.fd);
    upgrade.peer = peer;
    upgrade.address = IpText(caller.value_or(c.ip));
    upgrade.browser = LogText(request[http::field::user_agent]);
    upgrade.path = std::string(path);
    upgrade.bytes = std::move(c.in);
    upgrades.push_back(std::move(upgrade));
    return;
  }

  const bool head_only = request.method() == http::verb::head;
  if (request.method() != http::verb::get && !head_only) {
    Answer(c, 405, "only GET and HEAD", !keep_alive, now, {{"Allow", "GET, HEAD"}});
  } else if (const WebFile* file = FindWebFile(path)) {
    const bool unchanged = request[http::field::if_none_match] == file->etag;
    http::response<http::empty_body> head;
    head.result(unchanged ? http::status::not_modified : http::status::ok);
    head.version(request.version());
    head.set(http::field::server, "doorhost");
    head.set(http::field::content_type, file->type);
    head.set(http::field::etag, file->etag);
    head.set(http::field::cache_control, "no-cache");
    head.set("X-Content-Type-Options", "nosniff");
    if (file->type.starts_with("text/html"))
      head.set("Content-Security-Policy",
               "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; frame-ancestors 'self'");
    if (!unchanged) head.set(http::field::content_length, std::to_string(file->body.size()));
    head.keep_alive(keep_alive);
    std::ostringstream text;
    text << head.base();
    c.head = text.str();
    c.body = unchanged || head_only ? std::string_view() : file->body;
    c.sent = 0;
    c.close_after = !keep_alive;
    c.state = Connection::kWriting;
    c.deadline = now + kAnswerTimeoutUs;
  } else {
    Answer(c, 404, "no such file", !keep_alive, now);
  }
  c.in.erase(0, used);
}

void WebConnections::Answer(Connection& c, int status, std::string_view text, bool close, int64_t now,
                            const std::vector<std::pair<std::string, std::string>>& extra) {
  http::response<http::empty_body> head;
  head.result(static_cast<unsigned>(status));
  head.version(11);
  head.set(http::field::server, "doorhost");
  head.set(http::field::content_type, "text/plain; charset=utf-8");
  for (const auto& [name, value] : extra) head.set(name, value);
  c.own_body = std::string(text) + "\n";
  head.set(http::field::content_length, std::to_string(c.own_body.size()));
  head.keep_alive(!close);
  std::ostringstream out;
  out << head.base();
  c.head = out.str();
  c.body = c.own_body;
  c.sent = 0;
  c.close_after = close;
  c.state = Connection::kWriting;
  c.deadline = now + kAnswerTimeoutUs;
  if (close) c.in.clear();
}

void WebConnections::Refuse(WebUpgrade upgrade, int status, std::string_view text, int64_t now) {
  Connection& c = connections_.emplace_back();
  c.fd = std::move(upgrade.fd);
  c.peer = upgrade.peer;
  if (const auto ip = ParseIp(upgrade.address)) c.ip = *ip;
  Answer(c, status, text, true, now);
  std::vector<WebUpgrade> none;
  if (!Serve(c, now, none)) connections_.pop_back();
}

bool WebConnections::Write(Connection& c, int64_t now) {
  if (c.state != Connection::kWriting) return true;
  while (c.sent < c.head.size() + c.body.size()) {
    const bool in_head = c.sent < c.head.size();
    const std::string_view part = in_head ? std::string_view(c.head).substr(c.sent) : c.body.substr(c.sent - c.head.size());
    const ssize_t n = send(c.fd.get(), part.data(), part.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.sent += static_cast<size_t>(n);
    c.deadline = now + kAnswerTimeoutUs;  // a slow reader has its time for each part
  }
  c.head.clear();
  c.own_body.clear();
  c.body = {};
  if (c.close_after) {
    // said and done: the client reads the answer and closes; what it still sends is read and dropped
    shutdown(c.fd.get(), SHUT_WR);
    c.state = Connection::kDraining;
    c.deadline = now + kDrainUs;
    return true;
  }
  c.state = Connection::kReading;
  c.deadline = now + (c.in.empty() ? kIdleTimeoutUs : kRequestTimeoutUs);
  return true;
}

}  // namespace bbs
