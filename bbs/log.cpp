#include "bbs/log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cerrno>
#include <csignal>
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
std::string g_held;  // its room is taken at once, so a signal handler may read it while it grows
constexpr size_t kMostHeld = 65536;
volatile sig_atomic_t g_last_fd = 2;  // where the last line went
long g_utc_offset = 0;                // seconds east of UTC, as the last line's local time had it
std::string g_log_path;               // the log file as the sysop named it
// How often the log file was opened anew, in memory a server shares with the processes it starts, and the
// count this process last followed.
std::atomic<unsigned>* g_reopened = nullptr;
unsigned g_followed = 0;
static_assert(std::atomic<unsigned>::is_always_lock_free);  // read in a signal handler too

// Opens the log file by its name onto the log's descriptor, which stays the same (async-signal-safe).
int OpenAgain() {
  const int fd = open(g_log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  struct stat st {};
  const bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int error = plain && dup3(fd, g_log_fd, O_CLOEXEC) < 0 ? errno : plain ? 0 : EISDIR;
  close(fd);
  return error;
}

// Before a line: the file another process opened anew is this one's too (async-signal-safe).
void FollowReopening() {
  if (g_reopened == nullptr || g_log_fd < 0) return;
  const unsigned count = g_reopened->load();
  if (count == g_followed) return;
  g_followed = count;
  OpenAgain();  // failing, the lines go on to the file as it was
}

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
  g_log_path = path;
  return true;
}

void ShareLogReopening() {
  if (g_reopened != nullptr) return;
  void* shared = mmap(nullptr, sizeof *g_reopened, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared != MAP_FAILED) g_reopened = new (shared) std::atomic<unsigned>(g_followed);
}

std::string ReopenLogFile() {
  if (g_log_fd < 0) return "the log is standard error";
  if (const int error = OpenAgain(); error != 0) return error == EISDIR ? "not a plain file" : std::strerror(error);
  if (g_reopened != nullptr) g_followed = ++*g_reopened;
  return "";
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

// The one rule for bytes the log cannot show as they are: each becomes \xHH. Controls always (they would end
// the line, or reach the terminal the log is read on as commands); with ascii_only every byte past 126 too.
void AppendPrintable(std::string& out, std::string_view text, bool ascii_only) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b != 0x7F && (b < 0x7F || !ascii_only)) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

void Emit(std::string_view raw) {
  if (g_off && g_log_fd < 0) return;
  FollowReopening();
  std::string printable;
  AppendPrintable(printable, raw, false);
  std::string_view text = printable;
  const int fd = g_log_fd >= 0 ? g_log_fd : StandardError();
  char line[1024];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_utc_offset = local.tm_gmtoff;
  g_last_fd = fd;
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

std::string LogText(std::string_view outside) {
  std::string shown;
  for (size_t i = 0; i < outside.size(); ++i) {
    const size_t before = shown.size();
    AppendPrintable(shown, outside.substr(i, 1), true);
    if (shown.size() > kMostOutsideText) {
      shown.resize(before);
      return shown + "...";
    }
  }
  return shown;
}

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

void HoldLogWhileOn(int caller_fd) {
  g_holding = g_log_fd < 0 && SameTerminal(2, caller_fd);
  if (g_holding) g_held.reserve(kMostHeld);
}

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

namespace {

// Writes the number with at least digits digits.
char* PutNumber(char* at, long value, int digits) {
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  while (n < digits) reversed[n++] = '0';
  while (n > 0) *at++ = reversed[--n];
  return at;
}

char* PutText(char* at, const char* end, const char* text) {
  while (*text && at < end) *at++ = *text++;
  return at;
}

}  // namespace

void LogLastWords(const char* text) {
  FollowReopening();
  const int fd = g_log_fd >= 0 ? g_log_fd : g_last_fd;
  if (g_off && g_log_fd < 0) return;
  if (g_holding) {
    for (size_t done = 0; done < g_held.size();) {
      const ssize_t n = ::write(fd, g_held.data() + done, g_held.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // the civil date of a day count (days since 1970-01-01), from the proleptic Gregorian calendar's
  // 400-year cycle
  const long seconds = static_cast<long>(time(nullptr)) + g_utc_offset;
  const long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400, of_day = seconds - days * 86400;
  const long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153, day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char line[512];
  const char* end = line + sizeof line - 2;
  char* at = PutNumber(line, year, 4);
  *at++ = '-';
  at = PutNumber(at, month, 2);
  *at++ = '-';
  at = PutNumber(at, day, 2);
  *at++ = ' ';
  at = PutNumber(at, of_day / 3600, 2);
  *at++ = ':';
  at = PutNumber(at, of_day / 60 % 60, 2);
  *at++ = ':';
  at = PutNumber(at, of_day % 60, 2);
  at = PutText(at, end, " doorhost[");
  at = PutNumber(at, static_cast<long>(getpid()), 1);
  at = PutText(at, end, "]: ");
  at = PutText(at, end, text);
  if (isatty(fd)) *at++ = '\r';
  *at++ = '\n';
  [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(at - line));
}

}  // namespace bbs
