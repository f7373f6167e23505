#include "telnet_client.h"

#include "count.h"
#include "door_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace doortest {

namespace {

int64_t Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


}  // namespace

TelnetClient::TelnetClient(int port, ClientTerminal terminal, const char* from)
    : TelnetClient(-1, std::move(terminal), true) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
    ended_ = true;
  }
}

TelnetClient::TelnetClient(int fd, ClientTerminal terminal, bool)
    : fd_(fd), terminal_(std::move(terminal)), screen_(terminal_.cp437) {
  const unsigned char naws = terminal_.columns > 0 ? TELNET_WILL : TELNET_WONT;
  const unsigned char ttype = terminal_.type.empty() ? TELNET_WONT : TELNET_WILL;
  options_[0] = {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO};
  options_[1] = {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO};
  options_[2] = {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO};
  options_[3] = {TELNET_TELOPT_NAWS, naws, TELNET_DONT};
  options_[4] = {TELNET_TELOPT_TTYPE, ttype, TELNET_DONT};
  options_[5] = {-1, 0, 0};
  telnet_ = telnet_init(options_, &TelnetClient::OnEvent, 0, this);
}

TelnetClient::~TelnetClient() {
  if (fd_ >= 0) close(fd_);
  telnet_free(telnet_);
}

void TelnetClient::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetClient*>(self)->Event(*event);
}

void TelnetClient::Event(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      data_.append(event.data.buffer, event.data.size);
      screen_.Feed(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      SendRaw(std::string_view(event.data.buffer, event.data.size));
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_NAWS && terminal_.columns > 0) {
        const unsigned char size[4] = {static_cast<unsigned char>(terminal_.columns >> 8),
                                       static_cast<unsigned char>(terminal_.columns),
                                       static_cast<unsigned char>(terminal_.rows >> 8),
                                       static_cast<unsigned char>(terminal_.rows)};
        telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), 4);
      }
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, terminal_.type.c_str());
      break;
    default:
      break;
  }
}

bool TelnetClient::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  while (!done() && !ended_) {
    const int64_t left = end - Ms();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) <= 0) continue;
    char buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      ended_ = true;
      break;
    }
    wire_.append(buf, static_cast<size_t>(n));
    telnet_recv(telnet_, buf, static_cast<size_t>(n));
  }
  return done();
}

bool TelnetClient::PumpToEnd(int timeout_ms) {
  PumpUntil([] { return false; }, timeout_ms);
  return ended_;
}

void TelnetClient::Send(std::string_view data) { telnet_send(telnet_, data.data(), data.size()); }

void TelnetClient::SendRaw(std::string_view wire) {
  if (fd_ >= 0) [[maybe_unused]] ssize_t n = send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
}

void TelnetClient::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  ended_ = true;
}

int LoopbackListener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

TelnetServer::TelnetServer(const std::vector<std::string>& args, const std::string& listen, const std::string& program,
                           const std::vector<int>& passed, const std::string& web) {
  char pattern[] = "/tmp/doorhost-telnet-XXXXXX";
  dir_ = mkdtemp(pattern);
  std::vector<std::string> store{program.empty() ? DOORHOST_PATH : program, "--log", dir_ + "/log"};
  if (!listen.empty()) store.insert(store.end(), {"--telnet", listen});
  if (!web.empty()) store.insert(store.end(), {"--web", web});
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err = dir_ + "/stderr";
  pid_ = fork();
  if (pid_ == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!passed.empty()) {
      std::vector<int> high;  // out of the way of 3, 4, ... first
      for (int p : passed) high.push_back(fcntl(p, F_DUPFD_CLOEXEC, 100));
      for (size_t i = 0; i < high.size(); ++i) dup2(high[i], 3 + static_cast<int>(i));
      setenv("LISTEN_FDS", std::to_string(passed.size()).c_str(), 1);
      setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (!listen.empty() && WaitForLog("listening for telnet callers on ")) {
    static const std::regex listening(R"(listening for telnet callers on \S+:(\d+),)");
    std::smatch m;
    const std::string log = Log();
    if (std::regex_search(log, m, listening)) port_ = std::stoi(m[1]);
  }
  if (!web.empty() && WaitForLog("listening for web callers on ")) {
    static const std::regex listening(R"(listening for web callers on http://\S+:(\d+)/,)");
    std::smatch m;
    const std::string log = Log();
    if (std::regex_search(log, m, listening)) web_port_ = std::stoi(m[1]);
  }
}

TelnetServer::~TelnetServer() {
  if (status_ == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(dir_);
}

std::string TelnetServer::Log() const { return Slurp(LogPath()); }
std::string TelnetServer::Stderr() const { return Slurp(dir_ + "/stderr"); }

bool TelnetServer::WaitForLog(const std::string& text, size_t count, int timeout_ms) const {
  const int64_t end = Ms() + timeout_ms;
  for (;;) {
    if (Count(Log(), text) >= count) return true;
    if (Ms() > end) return false;
    usleep(20000);
  }
}

int TelnetServer::WaitExit(int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Ms() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -2;
      return -1;
    }
    usleep(10000);
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::vector<pid_t> TelnetServer::CallerProcesses() const {
  static const std::regex started(R"(a call from \S+ \(process (\d+)\))");
  std::vector<pid_t> pids;
  const std::string log = Log();
  for (auto it = std::sregex_iterator(log.begin(), log.end(), started); it != std::sregex_iterator(); ++it)
    pids.push_back(static_cast<pid_t>(std::stoi((*it)[1])));
  return pids;
}

}  // namespace doortest
