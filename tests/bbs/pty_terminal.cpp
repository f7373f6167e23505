#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace doortest {

namespace {
constexpr int kRows = 25, kCols = 80;

int64_t Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& args, bool cp437) : vt_(cp437) {
  std::vector<std::string> argv_store{DOORHOST_PATH};
  if (cp437) argv_store.insert(argv_store.end(), {"--charset", "cp437"});
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  Start(std::move(argv_store));
}

PtyRun::PtyRun(const Command& command) : vt_(false) { Start(command.argv); }

void PtyRun::Start(std::vector<std::string> argv_store) {
  int err[2];
  if (pipe(err) != 0) return;
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  std::vector<char*> argv;
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  stderr_fd_ = err[0];
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyRun::~PtyRun() {
  if (status_ == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

void PtyRun::Feed(const char* data, size_t n) {
  bytes_read_ += n;
  output_.append(data, n);
  vt_.Feed(data, n);
}

void PtyRun::DrainStderr() {
  char buf[4096];
  ssize_t n;
  while (stderr_fd_ >= 0 && (n = read(stderr_fd_, buf, sizeof buf)) > 0) stderr_text_.append(buf, static_cast<size_t>(n));
}

bool PtyRun::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  while (!done()) {
    const int64_t left = end - Ms();
    if (left <= 0 || master_ < 0) break;
    pollfd p{reading_ ? master_ : -1, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) > 0) {
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0)
        Feed(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        break;  // the host has gone and the terminal is closed
    }
    DrainStderr();
  }
  DrainStderr();
  return done();
}

void PtyRun::Send(const std::string& keys) {
  [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
}

void PtyRun::HangUp() {
  close(master_);
  master_ = -1;
}

int PtyRun::WaitExit(int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  int status = 0;
  for (;;) {
    PumpUntil([] { return false; }, 20);
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (Ms() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -2;
      return -1;
    }
  }
  // what the host wrote just before it ended
  PumpUntil([] { return false; }, 50);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

void PtyRun::Resize(int columns, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

termios PtyRun::Modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PtyRun::SetModes(const termios& modes) { tcsetattr(master_, TCSANOW, &modes); }

}  // namespace doortest
