#include "bbs/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "bbs/log.h"
#include "bbs/telnet_line.h"
#include "common/signals.h"

namespace bbs {

namespace {

constexpr int64_t kResizeMs = 1000;  // a new window size counts at most this often

}  // namespace

void WindowSize::Give(LineSize size, int64_t now_ms) {
  given_ = size;
  Settle(now_ms);
}

int64_t WindowSize::Settle(int64_t now_ms) {
  if (given_ == taken_) return -1;
  if (now_ms < taken_at_ + kResizeMs) return taken_at_ + kResizeMs - now_ms;
  taken_ = given_;
  taken_at_ = now_ms;
  resized_ = true;
  HostLog("the caller's window is %dx%d", taken_.columns, taken_.rows);
  return -1;
}

bool WindowSize::TakeResize() {
  const bool resized = resized_;
  resized_ = false;
  return resized;
}

FdLine::FdLine(int in_fd, int out_fd, Charset charset)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      charset_(charset),
      in_is_tty_(isatty(in_fd) != 0),
      out_is_tty_(isatty(out_fd) != 0),
      write_fd_(out_fd) {
  struct stat st {};
  if (fstat(out_fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    is_socket_ = true;
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    const std::string self = "/proc/self/fd/" + std::to_string(out_fd);
    own_out_ = UniqueFd(open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (own_out_) {
      write_fd_ = own_out_.get();
    } else {
      const int flags = fcntl(out_fd, F_GETFL);
      if (flags >= 0 && !(flags & O_NONBLOCK) && fcntl(out_fd, F_SETFL, flags | O_NONBLOCK) == 0)
        restore_flags_ = flags;
    }
  }
}

FdLine::~FdLine() {
  if (restore_flags_ >= 0) fcntl(out_fd_, F_SETFL, restore_flags_);
}

ssize_t FdLine::Send(std::string_view bytes) {
  if (output_done_) return -1;
  if (bytes.empty()) return 0;
  const ssize_t n = is_socket_ ? ::send(write_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                               : ::write(write_fd_, bytes.data(), bytes.size());
  if (n >= 0) return n;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  output_done_ = true;
  MarkGone(errno == EIO || out_is_tty_ ? "hung up" : "output closed");
  return -1;
}

ssize_t FdLine::Receive(unsigned char* buffer, size_t size) {
  if (input_done_) return -1;
  pollfd p{in_fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  const ssize_t n = ::read(in_fd_, buffer, size);
  if (n > 0 && !read_before_) {
    read_before_ = true;
    // a BBS or inetd that hands over a raw telnet connection: the client's negotiation is read as keys
    if (LooksLikeTelnet(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n))))
      HostLog("the caller's first bytes are telnet commands, which reach the door as keys: the input is a telnet "
              "connection, and nothing negotiates telnet on it here (--negotiate would)");
  }
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // a terminal that reads nothing or fails has been hung up; a pipe or file has simply ended
  input_done_ = true;
  MarkGone(in_is_tty_ ? "hung up" : "input ended");
  return -1;
}

LineEvents FdLine::Wait(int timeout_ms, bool want_room, bool want_input) {
  LineEvents events;
  // a side that has ended is not watched any more (its hang-up would wake every wait)
  pollfd p[2] = {{input_done_ ? -1 : in_fd_, static_cast<short>(want_input ? POLLIN : 0), 0},
                 {output_done_ ? -1 : write_fd_, static_cast<short>(want_room ? POLLOUT : 0), 0}};
  if (::poll(p, 2, timeout_ms) <= 0) return events;
  events.input = p[0].revents != 0;
  // the output side closed (a pipe's reader left, a terminal hung up), even while nothing is being sent
  if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
    output_done_ = true;
    MarkGone(out_is_tty_ ? "hung up" : "output closed");
  }
  events.room = (p[1].revents & POLLOUT) != 0;
  return events;
}

LineSize FdLine::Size() const {
  winsize ws{};
  for (int fd : {out_fd_, in_fd_})
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  return {};
}

bool FdLine::TakeResize() { return signals::Take(SIGWINCH); }

}  // namespace bbs
