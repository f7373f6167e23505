#include "bbs/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace bbs {

namespace {

int g_log_fd = -1;  // -1: standard error, opened for the log on first use
bool g_holding = false;
bool g_off = false;  // standard error is the caller's own line
std::string g_held;
constexpr size_t kMostHeld = 65536;

bool SameTerminal(int a, int b) {
  struct stat sa {}, sb {};
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Standard error, without blocking: a terminal or a pipe is opened anew with O_NONBLOCK (again whenever
// descriptor 2 has been pointed elsewhere since).
int StandardError() {
  static int fd = 2;
  static dev_t device = 0;
  static ino_t inode = 0;
  struct stat st {};
  if (fstat(2, &st) != 0) return 2;
  if (fd != 2 && st.st_dev == device && st.st_ino == inode) return fd;
  if (fd != 2) close(fd);
  fd = 2;
  device = st.st_dev;
  inode = st.st_ino;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    const int own = open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) fd = own;
  }
  return fd;
}

}  // namespace

bool OpenLogFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "not a plain file";
    return false;
  }
  if (g_log_fd >= 0) close(g_log_fd);
  g_log_fd = fd;
  return true;
}

void HostLog(const char* format, ...) {
  if (g_off && g_log_fd < 0) return;
  const int fd = g_log_fd >= 0 ? g_log_fd : StandardError();
  char line[1024];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  size_t n = strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S ", &local);
  n += static_cast<size_t>(std::snprintf(line + n, sizeof line - n, "doorhost[%d]: ", static_cast<int>(getpid())));
  va_list args;
  va_start(args, format);
  const int text = std::vsnprintf(line + n, sizeof line - n - 2, format, args);
  va_end(args);
  n = text < 0 ? n : std::min(n + static_cast<size_t>(text), sizeof line - 3);
  // a terminal in raw mode does not return the carriage on a line feed alone (held lines go out after it)
  if (isatty(fd) && !g_holding) line[n++] = '\r';
  line[n++] = '\n';
  if (g_holding) {
    if (g_held.size() + n <= kMostHeld) g_held.append(line, n);
    return;
  }
  [[maybe_unused]] const ssize_t written = ::write(fd, line, n);
}

void HoldLogWhileOn(int caller_fd) { g_holding = g_log_fd < 0 && SameTerminal(2, caller_fd); }

void KeepLogOffCaller(int in_fd, int out_fd) {
  g_off = g_log_fd < 0 && (SameFile(2, in_fd) || SameFile(2, out_fd) || SameTerminal(2, in_fd) || SameTerminal(2, out_fd));
}

void ReleaseLog() {
  g_holding = false;
  const int fd = g_log_fd >= 0 ? g_log_fd : StandardError();
  for (size_t done = 0; done < g_held.size();) {
    const ssize_t n = ::write(fd, g_held.data() + done, g_held.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  g_held.clear();
}

}  // namespace bbs
