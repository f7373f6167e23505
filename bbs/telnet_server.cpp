#include "bbs/telnet_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bbs/caller.h"
#include "bbs/loader.h"
#include "bbs/log.h"
#include "bbs/node_pool.h"
#include "bbs/run.h"
#include "bbs/signals.h"
#include "bbs/telnet_line.h"
#include "common/signals.h"

namespace bbs {

namespace {

constexpr int kServerEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kNegotiateMs = 1500;        // for the client's answers before the door starts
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


struct Lingering {
  int fd;
  int64_t until;
};

// A call waiting for a node.
struct Waiting {
  int fd;
  std::string peer;
  int64_t until;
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
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  where = PeerName(bound, size);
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
  std::optional<Charset> forced;
  if (command.charset_given) forced = command.host.charset;
  auto line = std::make_unique<TelnetLine>(fd, true, TelnetLine::Start::kOffer, forced, Charset::kCp437);
  line->Negotiate(kNegotiateMs);
  CommandLine one = command;
  one.host.in_fd = one.host.out_fd = -1;  // no local terminal in this
  one.host.guest = !command.user_given;  // whoever calls is nobody the users base knows, unless the sysop says
  one.host.local_keyboard = false;
  if (!command.seed_given)
    one.host.seed = static_cast<uint32_t>(NowMicros()) ^ (static_cast<uint32_t>(getpid()) << 16);
  return RunDoor(one, *load.module, std::move(line));
}

class Server {
 public:
  Server(const CommandLine& command, int listener)
      : command_(command), listener_(listener), pool_(command.max_callers, command.max_per_address) {}

  int Run(const sigset_t& unblocked) {
    for (;;) {
      Reap();
      const int64_t now = NowMicros();
      if (signals::EndSignal() && !stopping_) Stop(now);
      if (stopping_ && pool_.Live() == 0) break;
      if (stopping_ && now - stopped_at_ > kStraggler) Kill();
      GiveFreeNodes(now);
      pool_.Report(now);
      std::vector<pollfd> fds;
      if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
      for (const Lingering& l : lingering_) fds.push_back({l.fd, POLLIN, 0});
      for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLRDHUP, 0});
      int64_t wake = stopping_ ? now + 200000 : INT64_MAX;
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
      if (listener_ >= 0 && (fds[0].revents & POLLIN)) Accept();
    }
    for (const Lingering& l : lingering_) close(l.fd);
    pool_.Report(NowMicros(), true);
    HostLog("the telnet server has ended");
    FlushLog();
    return command_.strict && unclean_ > 0 ? 1 : 0;
  }

 private:
  void Accept() {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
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
        StartCall(*node, fd, name);
      else if (waiting_.size() < kMostWaiting)
        waiting_.push_back({fd, name, now + kNodeWait});
      else
        TurnAway(fd, name);
    }
  }

  // The calls that wait get the nodes that have come free, first come first; one that waited too long is
  // turned away.
  void GiveFreeNodes(int64_t now) {
    while (!waiting_.empty()) {
      if (const auto node = pool_.FreeNode()) {
        StartCall(*node, waiting_.front().fd, waiting_.front().peer);
      } else if (now >= waiting_.front().until) {
        TurnAway(waiting_.front().fd, waiting_.front().peer);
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
        close(waiting_[i].fd);
      } else {
        still.push_back(std::move(waiting_[i]));
      }
    }
    waiting_.swap(still);
  }

  void StartCall(size_t k, int fd, const std::string& name) {
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // a frame goes out as it is drawn
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
    // Little of the door's output waits in this end's kernel (it would grow to megabytes), so that a caller
    // who stops reading soon leaves output waiting in the host, where --send-timeout sees it.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    const pid_t pid = fork();
    if (pid == 0) {
      // the caller's own process: none of the server's descriptors or signal handling
      close(listener_);
      for (const Lingering& l : lingering_) close(l.fd);
      for (const Waiting& w : waiting_)
        if (w.fd != fd) close(w.fd);
      signals::Release(SIGCHLD);
      signals::ForgetEnd();
      setpgid(0, 0);  // the server's terminal signals are the server's; it passes on one end signal
      InstallSignalHandlers();
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      _exit(ServeCaller(command_, fd));
    }
    close(fd);
    if (pid < 0) {
      HostLog("cannot start a process for the call from %s: %s", name.c_str(), std::strerror(errno));
      return;
    }
    pool_.Take(k, pid, name, NowMicros());
    HostLog("node %zu: a call from %s (process %d)", k + 1, name.c_str(), static_cast<int>(pid));
  }

  void TurnAway(int fd, const std::string& name) {
    pool_.NoteNoNode(NoNode::kAllBusy, name, NowMicros());
    [[maybe_unused]] const ssize_t n = send(fd, kBusyLine, sizeof kBusyLine - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // the client's own opening bytes, unread, would reset the connection and could take the line with it:
    // the end is said, and the socket kept until the client closes (briefly)
    shutdown(fd, SHUT_WR);
    if (lingering_.size() >= kMostLingering) {
      close(fd);
      return;
    }
    lingering_.push_back({fd, NowMicros() + kBusyLinger});
  }

  void Linger(const std::vector<pollfd>& fds, int64_t now) {
    const size_t first = listener_ >= 0 ? 1 : 0;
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

  void Stop(int64_t now) {
    stopping_ = true;
    stopped_at_ = now;
    close(listener_);
    listener_ = -1;
    for (const Waiting& w : waiting_) close(w.fd);
    waiting_.clear();
    HostLog("%s: the telnet server ends; %zu caller(s) asked to leave", signals::Name(signals::EndSignal()).c_str(),
            pool_.Live());
    for (const Node& node : pool_.nodes())
      if (node.pid != 0) kill(node.pid, SIGTERM);
  }

  void Kill() {
    for (const Node& node : pool_.nodes())
      if (node.pid != 0) {
        HostLog("the call from %s has not ended; its process is killed", node.peer.c_str());
        kill(node.pid, SIGKILL);
      }
    stopped_at_ = INT64_MAX / 2;  // once
  }

  const CommandLine& command_;
  int listener_;
  NodePool pool_;
  std::vector<Lingering> lingering_;
  std::vector<Waiting> waiting_;
  bool stopping_ = false;
  int64_t stopped_at_ = 0;
  int unclean_ = 0;
};

}  // namespace

int ServeTelnet(const CommandLine& command) {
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
  sigprocmask(SIG_BLOCK, &handled, &unblocked);
  // the first end signal ends the server through its end; it passes the end on to each call once
  for (int sig : kServerEndSignals) signals::Handle(sig, signals::Action::kEndOnce);
  signals::Handle(SIGCHLD, signals::Action::kNote);  // only wakes the wait, which reaps
  signals::IgnoreBrokenPipe();

  std::string where, error;
  const int listener = Listen(*command.telnet, where, error);
  if (listener < 0) {
    const std::string at = command.telnet->host + ":" + std::to_string(command.telnet->port);
    std::fprintf(stderr, "doorhost: cannot listen on %s: %s\n", at.c_str(), error.c_str());
    HostLog("cannot listen on %s: %s", at.c_str(), error.c_str());
    return 2;
  }
  HostLog("listening for telnet callers on %s, at most %d at once", where.c_str(), command.max_callers);
  return Server(command, listener).Run(unblocked);
}

}  // namespace bbs
