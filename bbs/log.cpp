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
#include <map>
#include <string>
#include <string_view>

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

namespace {

// A line the same as the one before is not written again, only counted, and the count is said before the next
// other line ("... said 3 more times").
std::string g_last_text;
size_t g_repeats = 0;

// For one caller, each kind of line (its format) goes out at most kMostOfAKind times; the rest are counted.
constexpr size_t kMostOfAKind = 50;
struct Kind {
  size_t written = 0, left_out = 0;
  std::string last;
};
bool g_limited = false;
std::map<const char*, Kind> g_kinds;

void Emit(std::string_view text) {
  if (g_off && g_log_fd < 0) return;
  const int fd = g_log_fd >= 0 ? g_log_fd : StandardError();
  char line[1024];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  size_t n = strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S ", &local);
  n += static_cast<size_t>(std::snprintf(line + n, sizeof line - n, "doorhost[%d]: ", static_cast<int>(getpid())));
  const size_t room = sizeof line - n - 2;
  text = text.substr(0, room);
  std::memcpy(line + n, text.data(), text.size());
  n += text.size();
  // a terminal in raw mode does not return the carriage on a line feed alone (held lines go out after it)
  if (isatty(fd) && !g_holding) line[n++] = '\r';
  line[n++] = '\n';
  if (g_holding) {
    if (g_held.size() + n <= kMostHeld) g_held.append(line, n);
    return;
  }
  [[maybe_unused]] const ssize_t written = ::write(fd, line, n);
}

void SayRepeats() {
  if (g_repeats == 0) return;
  Emit("... said " + std::to_string(g_repeats) + " more time" + (g_repeats == 1 ? "" : "s"));
  g_repeats = 0;
}

}  // namespace

void HostLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  const std::string text(buffer, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buffer - 1));
  if (text == g_last_text) {
    ++g_repeats;
    return;
  }
  SayRepeats();
  g_last_text = text;
  if (g_limited) {
    Kind& kind = g_kinds[format];
    if (kind.written == kMostOfAKind) {
      ++kind.left_out;
      kind.last = text;
      return;
    }
    if (++kind.written == kMostOfAKind) {
      Emit(text + " (the last line of this kind for this call; the rest are counted)");
      return;
    }
  }
  Emit(text);
}

void LimitLogToOneCaller() {
  // what a server process counted before it started this caller's process is its own to say
  g_last_text.clear();
  g_repeats = 0;
  g_kinds.clear();
  g_limited = true;
}

void FlushLog() {
  SayRepeats();
  g_last_text.clear();
  for (auto& [format, kind] : g_kinds) {
    if (kind.left_out == 0) continue;
    Emit(std::to_string(kind.left_out) + " more line(s) of a kind said " + std::to_string(kMostOfAKind) +
         " times were left out; the last: " + kind.last);
    kind.left_out = 0;
  }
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
