// The HTTP side of doorhost --web, in the server's own process: every connection is read and written without
// waiting, its requests parsed by Boost.Beast within bounds. A request for one of the page's files is answered
// from the built-in table; an upgrade to the door's WebSocket path, from the page's own origin (or one the
// sysop allows), is handed to the server, which gives it a caller's process. A malformed request is answered
// 400 (an oversized head 431, a body 413) and the connection closed. No connection costs more than a few
// kilobytes or lasts long without a whole request: there are at most so many at once, each address has a
// share of them, and one that takes too long for its request, or to read its answer, is closed.
#pragma once
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bbs/fd.h"
#include "bbs/ip_address.h"

namespace bbs {

struct WebSettings {
  std::vector<std::string> origins;  // allowed besides the page's own, as "scheme://host[:port]"
  std::vector<IpRange> trusted_proxies;  // whose X-Forwarded-For (and -Proto) counts
  size_t most_connections = 512;  // at once; a new one takes the place of the one idle longest
  size_t most_per_address = 32;   // from one address (but a trusted proxy's), at once
};

// A request to open the caller's line, checked: the server gives it a process, whose WebSocketLine answers it.
struct WebUpgrade {
  UniqueFd fd;
  std::string peer;     // the caller, for the log: "192.0.2.7:50112", or "192.0.2.7 through 127.0.0.1:50112"
  std::string address;  // the caller's address alone (from a trusted proxy's X-Forwarded-For)
  std::string browser;  // its User-Agent, printable and cut short
  std::string path;     // the WebSocket path it asked for
  std::string bytes;    // what was read of the connection: the request, and anything after it
};

// The WebSocket paths a page may open, and what each serves.
inline constexpr std::string_view kDoorPath = "/door";

class WebConnections {
 public:
  explicit WebConnections(WebSettings settings);
  ~WebConnections();
  WebConnections(const WebConnections&) = delete;
  WebConnections& operator=(const WebConnections&) = delete;

  // A connection accepted on the web listener, from address.
  void Add(UniqueFd fd, const sockaddr_storage& address, socklen_t size, int64_t now_us);
  // The descriptors to wait on, appended to fds, and the latest time (µs) the next Handle is due.
  void Watch(std::vector<pollfd>& fds) const;
  int64_t Due() const;
  // After the wait: fds[first...] are those Watch appended. Reads, answers, closes what is over; returns the
  // upgrades that are ready for a caller's process.
  std::vector<WebUpgrade> Handle(const std::vector<pollfd>& fds, size_t first, int64_t now_us);
  // Answers an upgrade the server cannot serve with the status and a line of text, then closes.
  void Refuse(WebUpgrade upgrade, int status, std::string_view text, int64_t now_us);
  // Closes every connection (the server ends).
  void CloseAll();
  // The upgrades refused since the last call for coming from another origin's page: for each, the caller
  // and that origin (as the log shows outside text).
  std::vector<std::pair<std::string, std::string>> TakeRefusals() { return std::exchange(refusals_, {}); }
  size_t Count() const;

  static constexpr size_t kHeadLimit = 8192;  // the request line and headers, bytes
  static constexpr int64_t kRequestTimeoutUs = 10000000;  // for a whole request head
  static constexpr int64_t kIdleTimeoutUs = 15000000;     // a kept-alive connection without a request
  static constexpr int64_t kAnswerTimeoutUs = 30000000;   // for an answer to be read

 private:
  struct Connection;
  void Close(std::list<Connection>::iterator it);
  bool Read(Connection& c, int64_t now, std::vector<WebUpgrade>& upgrades);
  bool Serve(Connection& c, int64_t now, std::vector<WebUpgrade>& upgrades);
  // Takes the request that has come whole, if one has: an answer to write, or an upgrade handed over.
  void Parse(Connection& c, int64_t now, std::vector<WebUpgrade>& upgrades);
  // Writes what it can of the answer; false once the connection has failed.
  bool Write(Connection& c, int64_t now);
  void Answer(Connection& c, int status, std::string_view text, bool close, int64_t now,
              const std::vector<std::pair<std::string, std::string>>& extra = {});

  WebSettings settings_;
  std::list<Connection> connections_;
  std::vector<std::pair<std::string, std::string>> refusals_;
};

}  // namespace bbs
