#include "bbs/telnet_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbs/caller.h"
#include "bbs/loader.h"
#include "bbs/log.h"
#include "bbs/node_pool.h"
#include "bbs/run.h"
#include "bbs/signals.h"
#include "bbs/telnet_line.h"
#include "bbs/web_caller.h"
#include "bbs/web_http.h"
#include "common/signals.h"

namespace bbs {

namespace {

constexpr int kServerEndSignals[] = {SIGTERM, SIGINT, SIGQUIT};
constexpr int64_t kBusyLinger = 2000000;  // µs a turned-away caller has to read the busy line
constexpr size_t kMostLingering = 64;
// A call that finds every node taken waits this long (µs) for one to come free: a caller who redials as soon
// as the last call ended finds its node still taken while that call's process finishes.
constexpr int64_t kNodeWait = 2000000;
constexpr size_t kMostWaiting = 16;
constexpr int64_t kStraggler = 10000000;  // µs after the server's end before a caller's process is killed
constexpr char kBusyLine[] = "all nodes busy\r\n";
constexpr char kTooManyLine[] = "too many calls from your address; try again later\r\n";
constexpr int kSendBuffer = 16384;  // bytes; the kernel keeps twice this, a few screens of ANSI art
// Web callers past the limit each get a process that says so on their page's terminal, this many at once (past
// that, an HTTP 503).
constexpr size_t kMostTurningAway = 16;


struct Lingering {
  int fd;
  int64_t until;
};

// A call waiting for a node: a telnet connection, or a web caller's upgrade (which owns fd).
struct Waiting {
  int fd;
  std::string peer;
  int64_t until;
  std::optional<WebUpgrade> web;
};

// "192.0.2.7:50112" or "[2001:db8::1]:50112"; address, when given, gets the address alone.
std::string PeerName(const sockaddr_storage& address, socklen_t size, std::string* host_only = nullptr) {
  sockaddr_storage plain = address;
  // an IPv4 caller of the listener for both (::ffff:a.b.c.d) is named as IPv4 names it
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  if (address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = v6->sin6_port;
    std::memcpy(&v4.sin_addr, &v6->sin6_addr.s6_addr[12], sizeof v4.sin_addr);
    plain = {};
    std::memcpy(&plain, &v4, sizeof v4);
    size = sizeof v4;
  }
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  getnameinfo(reinterpret_cast<const sockaddr*>(&plain), size, host, sizeof host, port, sizeof port,
              NI_NUMERICHOST | NI_NUMERICSERV);
  if (host_only) *host_only = host;
  return plain.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

// The listening sockets systemd passed (socket activation), made non-blocking as the server's own are; none
// when it passed none. The variables that passed them are taken away, so no caller's process sees them.
std::vector<int> PassedListeners(std::string& error) {
  const int n = sd_listen_fds(1);
  if (n < 0) {
    error = std::string("the sockets systemd passed: ") + std::strerror(-n);
    return {};
  }
  std::vector<int> fds;
  for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + n; ++fd) {
    if (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0) {
      error = "descriptor " + std::to_string(fd) + " that systemd passed is not a listening stream socket";
      return {};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fds.push_back(fd);
  }
  return fds;
}

// Where a listening socket listens.
std::string ListensOn(int fd) {
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  return PeerName(bound, size);
}

// A listening socket on the address; where it listens, or why it cannot.
int Listen(const ListenAddress& address, std::string& where, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  // without an address: IPv6 and IPv4 on one socket where the system allows it
  const char* host = address.host.empty() ? "::" : address.host.c_str();
  const std::string port = std::to_string(address.port);
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host, port.c_str(), &hints, &found); rc != 0) {
    if (!address.host.empty() || getaddrinfo(nullptr, port.c_str(), &hints, &found) != 0) {
      error = gai_strerror(rc);
      return -1;
    }
  }
  int fd = -1;
  error = "no address";
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    const int yes = 1, no = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (a->ai_family == AF_INET6 && address.host.empty()) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
      error = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0 && address.host.empty() && std::strcmp(host, "::") == 0) {
    ListenAddress v4{"0.0.0.0", address.port};  // a machine without IPv6
    return Listen(v4, where, error);
  }
  if (fd < 0) return -1;
  where = ListensOn(fd);
  return fd;
}

// Loads the module in a process of its own, so that the server never holds it and each caller's process
// loads it fresh; why it is not a module this host runs, else nothing.
std::optional<std::string> CheckModule(const std::string& path) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::string("cannot check the module: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    const ModuleLoad load = LoadModule(path);
    if (load.module) _exit(0);
    [[maybe_unused]] const ssize_t n = write(report[1], load.error.data(), load.error.size());
    _exit(2);
  }
  close(report[1]);
  std::string error;
  char buffer[1024];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) error.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  return error.empty() ? "cannot load " + path : error;
}

// One caller, in its own process: the module loaded fresh, the telnet options settled, the door run.
int ServeCaller(const CommandLine& command, int fd) {
  ModuleLoad load = LoadModule(command.module);
  if (!load.module) {
    HostLog("%s", load.error.c_str());
    return 2;
  }
  auto line = FreshTelnetCall(fd, command.charset_given ? std::optional(command.host.charset) : std::nullopt);
  return RunDoor(ForServersCaller(command), *load.module, std::move(line));
}

class Server {
 public:
  Server(const CommandLine& command, std::vector<int> listeners, int web_listener)
      : command_(command),
        listeners_(std::move(listeners)),
        web_listener_(web_listener),
        pool_(command.max_callers, command.max_per_address),
        web_(WebSettings{command.web_origins, command.trusted_proxies}),
        name_(!listeners_.empty() && web_listener >= 0 ? "telnet and web server"
              : !listeners_.empty()                    ? "telnet server"
                                                       : "web server") {}

  int Run(const sigset_t& unblocked) {
    for (;;) {
      Reap();
      if (signals::Take(SIGHUP)) ReopenLog();
      const int64_t now = NowMicros();
      if (signals::EndSignal() && !stopping_) Stop(now);
      if (stopping_ && pool_.Live() == 0 && turning_away_.empty()) break;
      if (stopping_ && now - stopped_at_ > kStraggler) Kill();
      GiveFreeNodes(now);
      pool_.Report(now);
      // the waiting calls' descriptors come last, the lingering ones right after the telnet listener
      std::vector<pollfd> fds;
      for (int listener : listeners_) fds.push_back({listener, POLLIN, 0});
      for (const Lingering& l : lingering_) fds.push_back({l.fd, POLLIN, 0});
      const size_t web_at = fds.size();
      if (web_listener_ >= 0) fds.push_back({web_listener_, POLLIN, 0});
      const size_t web_connections_at = fds.size();
      web_.Watch(fds);
      for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLRDHUP, 0});
      int64_t wake = stopping_ ? now + 200000 : std::min<int64_t>(INT64_MAX, web_.Due());
      for (const Lingering& l : lingering_) wake = std::min(wake, l.until);
      for (const Waiting& w : waiting_) wake = std::min(wake, w.until);
      if (const auto due = pool_.ReportDue()) wake = std::min(wake, *due);
      timespec timeout{};
      if (wake != INT64_MAX) {
        const int64_t left = std::max<int64_t>(0, wake - now);
        timeout = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
      }
      const int ready = ppoll(fds.data(), fds.size(), wake == INT64_MAX ? nullptr : &timeout, &unblocked);
      if (ready < 0) continue;  // a signal: reap, or end
      Linger(fds, NowMicros());
      DropHungUpWaiting(fds, NowMicros());
      for (size_t i = 0; i < listeners_.size(); ++i)
        if (fds[i].revents & POLLIN) Accept(listeners_[i]);
      if (!stopping_) {
        for (WebUpgrade& upgrade : web_.Handle(fds, web_connections_at, NowMicros())) Call(std::move(upgrade));
        for (const auto& [peer, origin] : web_.TakeRefusals())
          pool_.NoteNoNode(NoNode::kForeignPage, peer + " (a page of " + origin + ")", NowMicros());
        if (web_listener_ >= 0 && (fds[web_at].revents & POLLIN)) AcceptWeb();
      }
    }
    for (const Lingering& l : lingering_) close(l.fd);
    pool_.Report(NowMicros(), true);
    HostLog("the %s has ended", name_);
    FlushLog();
    return command_.strict && unclean_ > 0 ? 1 : 0;
  }

 private:
  void Accept(int listener) {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) HostLog("cannot take a call: %s", std::strerror(errno));
        return;
      }
      std::string address;
      const std::string name = PeerName(peer, size, &address);
      const int64_t now = NowMicros();
      if (!pool_.AddressMayCall(address, now)) {
        // a storm of calls from one address costs an accept and a close each, and a count in the log
        pool_.NoteNoNode(NoNode::kTooManyFromAddress, name, now);
        [[maybe_unused]] const ssize_t n = send(fd, kTooManyLine, sizeof kTooManyLine - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        close(fd);
        continue;
      }
      const auto node = pool_.FreeNode();
      if (node && waiting_.empty())
        StartCall(*node, Waiting{fd, name, 0, std::nullopt});
      else if (waiting_.size() < kMostWaiting)
        waiting_.push_back({fd, name, now + kNodeWait, std::nullopt});
      else
        TurnAway(Waiting{fd, name, 0, std::nullopt});
    }
  }

  // A connection to the web listener: the HTTP side reads its requests; serving the page takes no node.
  void AcceptWeb() {
    for (size_t taken = 0; taken < 64; ++taken) {  // then the calls of the connections already taken
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(web_listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) HostLog("cannot take a web connection: %s", std::strerror(errno));
        return;
      }
      web_.Add(UniqueFd(fd), peer, size, NowMicros());
    }
  }

  // A web caller's upgrade, checked: a node for it, as for a telnet call.
  void Call(WebUpgrade upgrade) {
    const int64_t now = NowMicros();
    if (!pool_.AddressMayCall(upgrade.address, now)) {
      pool_.NoteNoNode(NoNode::kTooManyFromAddress, upgrade.peer, now);
      web_.Refuse(std::move(upgrade), 429, "too many calls from your address; try again later", now);
      return;
    }
    const int fd = upgrade.fd.get();
    std::string peer = upgrade.peer;
    Waiting call{fd, std::move(peer), now + kNodeWait, std::move(upgrade)};
    const auto node = pool_.FreeNode();
    if (node && waiting_.empty())
      StartCall(*node, std::move(call));
    else if (waiting_.size() < kMostWaiting)
      waiting_.push_back(std::move(call));
    else
      TurnAway(std::move(call));
  }

  // The calls that wait get the nodes that have come free, first come first; one that waited too long is
  // turned away.
  void GiveFreeNodes(int64_t now) {
    while (!waiting_.empty()) {
      if (const auto node = pool_.FreeNode()) {
        StartCall(*node, std::move(waiting_.front()));
      } else if (now >= waiting_.front().until) {
        TurnAway(std::move(waiting_.front()));
      } else {
        break;
      }
      waiting_.erase(waiting_.begin());
    }
  }

  void DropHungUpWaiting(const std::vector<pollfd>& fds, int64_t now) {
    const size_t first = fds.size() - waiting_.size();  // the waiting calls' come last
    std::vector<Waiting> still;
    for (size_t i = 0; i < waiting_.size(); ++i) {
      if (fds[first + i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        pool_.NoteNoNode(NoNode::kHungUpWaiting, waiting_[i].peer, now);
        Close(waiting_[i]);
      } else {
        still.push_back(std::move(waiting_[i]));
      }
    }
    waiting_.swap(still);
  }

  void Close(Waiting& call) {
    if (call.web)
      call.web->fd.Reset();
    else
      close(call.fd);
  }

  // A process of its own for a call, without the server's descriptors (but keep) or its signal handling.
  pid_t StartProcess(int keep, const std::function<int()>& serve) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (int l : listeners_) close(l);
    if (web_listener_ >= 0) close(web_listener_);
    web_.CloseAll();
    for (const Lingering& l : lingering_) close(l.fd);
    for (const Waiting& w : waiting_)
      if (w.fd != keep) close(w.fd);
    signals::Release(SIGCHLD);
    signals::ForgetEnd();
    setpgid(0, 0);  // the server's terminal signals are the server's; it passes on one end signal
    InstallSignalHandlers();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    _exit(serve());
  }

  void StartCall(size_t k, Waiting call) {
    const int fd = call.fd;
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // a frame goes out as it is drawn
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
    // Little of the door's output waits in this end's kernel (it would grow to megabytes), so that a caller
    // who stops reading soon leaves output waiting in the host, where --send-timeout sees it.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    const std::string browser = call.web ? call.web->browser : "";
    const pid_t pid = StartProcess(fd, [&] {
      if (call.web) return ServeWebCaller(command_, std::move(*call.web));
      return ServeCaller(command_, fd);
    });
    Close(call);
    if (pid < 0) {
      HostLog("cannot start a process for the call from %s: %s", call.peer.c_str(), std::strerror(errno));
      return;
    }
    pool_.Take(k, pid, call.peer, NowMicros());
    if (call.web)
      HostLog("node %zu: a call from %s (web, %s) (process %d)", k + 1, call.peer.c_str(), browser.c_str(),
              static_cast<int>(pid));
    else
      HostLog("node %zu: a call from %s (process %d)", k + 1, call.peer.c_str(), static_cast<int>(pid));
  }

  void TurnAway(Waiting call) {
    const int64_t now = NowMicros();
    pool_.NoteNoNode(NoNode::kAllBusy, call.peer, now);
    if (call.web) {
      // the words go to the page's terminal from a short process of its own (a WebSocket needs its handshake),
      // as long as there are not too many of those at once
      if (turning_away_.size() >= kMostTurningAway) {
        web_.Refuse(std::move(*call.web), 503, "all nodes busy", now);
        return;
      }
      const int fd = call.fd;
      const pid_t pid = StartProcess(fd, [&] { return TurnAwayWebCaller(std::move(*call.web), "all nodes busy"); });
      Close(call);
      if (pid > 0) turning_away_.push_back(pid);
      return;
    }
    [[maybe_unused]] const ssize_t n = send(call.fd, kBusyLine, sizeof kBusyLine - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // the client's own opening bytes, unread, would reset the connection and could take the line with it:
    // the end is said, and the socket kept until the client closes (briefly)
    shutdown(call.fd, SHUT_WR);
    if (lingering_.size() >= kMostLingering) {
      close(call.fd);
      return;
    }
    lingering_.push_back({call.fd, now + kBusyLinger});
  }

  void Linger(const std::vector<pollfd>& fds, int64_t now) {
    const size_t first = listeners_.size();
    std::vector<Lingering> still;
    for (size_t i = 0; i < lingering_.size(); ++i) {
      const Lingering& l = lingering_[i];
      bool done = now >= l.until;
      if (!done && (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char drop[1024];
        const ssize_t n = recv(l.fd, drop, sizeof drop, MSG_DONTWAIT);
        done = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      }
      if (done)
        close(l.fd);
      else
        still.push_back(l);
    }
    lingering_.swap(still);
  }

  void Reap() {
    int status = 0;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      std::erase(turning_away_, pid);
      if (const auto ended = pool_.Release(pid)) {
        const size_t k = ended->first;
        const Node& node = ended->second;
        const double seconds = static_cast<double>(NowMicros() - node.started) / 1e6;
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (clean)
          HostLog("node %zu: the call from %s ended clean after %.1f s", k + 1, node.peer.c_str(), seconds);
        else if (WIFEXITED(status))
          HostLog("node %zu: the call from %s ended after %.1f s with exit code %d", k + 1, node.peer.c_str(), seconds,
                  WEXITSTATUS(status));
        else
          HostLog("node %zu: the call from %s ended after %.1f s by %s", k + 1, node.peer.c_str(), seconds,
                  signals::Name(WTERMSIG(status)).c_str());
        unclean_ += !clean;
      }
    }
  }

  // SIGHUP, after a rotation moved the log file away: a new file of its name, for the server and every
  // caller's process. The old file's last line says so.
  void ReopenLog() {
    if (command_.log.empty()) {
      HostLog("SIGHUP: the log is standard error; there is no file to open anew");
      return;
    }
    HostLog("SIGHUP: the log goes on in a new file %s", command_.log.c_str());
    FlushLog();
    if (const std::string why = ReopenLogFile(); !why.empty()) {
      HostLog("SIGHUP: cannot open the log %s anew (%s); it goes on here", command_.log.c_str(), why.c_str());
      return;
    }
    HostLog("SIGHUP: the log file %s is opened anew, for the server and its %zu caller(s)", command_.log.c_str(),
            pool_.Live());
  }

  void Stop(int64_t now) {
    stopping_ = true;
    stopped_at_ = now;
    for (int l : listeners_) close(l);
    listeners_.clear();
    if (web_listener_ >= 0) close(web_listener_);
    web_listener_ = -1;
    web_.CloseAll();
    for (Waiting& w : waiting_) Close(w);
    waiting_.clear();
    HostLog("%s: the %s ends; %zu caller(s) asked to leave", signals::Name(signals::EndSignal()).c_str(), name_,
            pool_.Live());
    for (const Node& node : pool_.nodes())
      if (node.pid != 0) kill(node.pid, SIGTERM);
    for (pid_t pid : turning_away_) kill(pid, SIGTERM);
  }

  void Kill() {
    for (const Node& node : pool_.nodes())
      if (node.pid != 0) {
        HostLog("the call from %s has not ended; its process is killed", node.peer.c_str());
        kill(node.pid, SIGKILL);
      }
    for (pid_t pid : turning_away_) kill(pid, SIGKILL);
    stopped_at_ = INT64_MAX / 2;  // once
  }

  const CommandLine& command_;
  std::vector<int> listeners_;  // the telnet callers'
  int web_listener_;
  NodePool pool_;
  WebConnections web_;
  const char* name_;
  std::vector<Lingering> lingering_;
  std::vector<Waiting> waiting_;
  std::vector<pid_t> turning_away_;  // the processes that tell web callers all nodes are busy
  bool stopping_ = false;
  int64_t stopped_at_ = 0;
  int unclean_ = 0;
};

// A listener for the address (and where it listens), or -1 once the sysop has been told why there is none.
int ListenOrSay(const ListenAddress& address, std::string& where) {
  std::string error;
  const int listener = Listen(address, where, error);
  if (listener < 0) {
    const std::string at = address.host + ":" + std::to_string(address.port);
    std::fprintf(stderr, "doorhost: cannot listen on %s: %s\n", at.c_str(), error.c_str());
    HostLog("cannot listen on %s: %s", at.c_str(), error.c_str());
  }
  return listener;
}

}  // namespace

int ServeCallers(const CommandLine& command) {
  if (auto error = CheckModule(command.module)) {
    std::fprintf(stderr, "doorhost: %s\n", error->c_str());
    HostLog("%s", error->c_str());
    return 2;
  }
  // The signals wait for the one place that looks at them: the wait for calls.
  sigset_t handled, unblocked;
  sigemptyset(&handled);
  for (int sig : kServerEndSignals) sigaddset(&handled, sig);
  sigaddset(&handled, SIGCHLD);
  sigaddset(&handled, SIGHUP);
  sigprocmask(SIG_BLOCK, &handled, &unblocked);
  // the first end signal ends the server through its end; it passes the end on to each call once
  for (int sig : kServerEndSignals) signals::Handle(sig, signals::Action::kEndOnce);
  signals::Handle(SIGCHLD, signals::Action::kNote);  // only wakes the wait, which reaps
  signals::Handle(SIGHUP, signals::Action::kNote);   // the log file opened anew, by the wait
  signals::IgnoreBrokenPipe();
  ShareLogReopening();

  const char* together = command.telnet && command.web ? " (telnet and web together)" : "";
  std::string error, said;
  std::vector<int> listeners;  // the telnet callers'
  if (command.telnet) {
    // Socket activation: systemd holds the port and passes its sockets; else the server listens itself.
    listeners = PassedListeners(error);
    if (!error.empty()) {
      std::fprintf(stderr, "doorhost: %s\n", error.c_str());
      HostLog("%s", error.c_str());
      return 2;
    }
    const bool passed = !listeners.empty();
    std::string where;
    for (int fd : listeners) where += (where.empty() ? "" : ", ") + ListensOn(fd);
    if (!passed) {
      const int listener = ListenOrSay(*command.telnet, where);
      if (listener < 0) return 2;
      listeners.push_back(listener);
    }
    HostLog("listening for telnet callers on %s, at most %d at once%s%s", where.c_str(), command.max_callers, together,
            !passed ? "" : listeners.size() == 1 ? " (the socket systemd passed)" : " (the sockets systemd passed)");
    said = "telnet callers on " + where;
  }
  int web_listener = -1;
  if (command.web) {
    std::string where;
    web_listener = ListenOrSay(*command.web, where);
    if (web_listener < 0) {
      for (int l : listeners) close(l);
      return 2;
    }
    HostLog("listening for web callers on http://%s/, at most %d at once%s", where.c_str(), command.max_callers,
            together);
    said += (said.empty() ? "" : ", ") + std::string("web callers on http://") + where + "/";
  }
  // a server started at a terminal with its log in a file says once where it can be called and read
  if (!command.log.empty() && isatty(2))
    std::fprintf(stderr, "doorhost: listening for %s; the log is %s\n", said.c_str(), command.log.c_str());
  return Server(command, std::move(listeners), web_listener).Run(unblocked);
}

}  // namespace bbs
