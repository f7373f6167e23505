// The caller's line: bytes in, bytes out, hang-up, size and charset. The services never know which kind of
// line they write to. Nothing on a line waits: it takes what it can, and whoever waits for room or for keys
// does it through Wait, always with a limit.
//
// Kinds: FdLine, a pair of descriptors (a pipe, a file, a BBS's standard input and output); LocalTerminal
// (bbs/terminal.h), the terminal the caller sits at; TelnetLine (bbs/telnet_line.h), a telnet connection;
// WebSocketLine (bbs/websocket_line.h), a web browser's.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/charset.h"
#include "bbs/fd.h"

namespace bbs {

struct LineSize {
  int columns = 0, rows = 0;  // 0 when the line cannot tell
  bool operator==(const LineSize&) const = default;
};

// The window size a remote caller's terminal gives (telnet's NAWS, the web page's word), as the line takes it:
// a window dragged about, or a caller sending sizes by the thousand, changes the line's size (and the log's
// word on it) at most once a second, to the size given last once it has settled.
class WindowSize {
 public:
  // The caller's terminal says its size; it counts at once when the last change is a second old.
  void Give(LineSize size, int64_t now_ms);
  // Takes the size given when its time has come; how long (ms) until a size given waits to count, -1 when none does.
  int64_t Settle(int64_t now_ms);
  LineSize Taken() const { return taken_; }
  // True once after each change of the size taken.
  bool TakeResize();

 private:
  LineSize given_, taken_;
  int64_t taken_at_ = INT64_MIN / 2;  // ms
  bool resized_ = false;
};

struct LineEvents {
  bool input = false;  // the caller's side has news: bytes, or its end
  bool room = false;   // the line takes bytes now
};

class Line {
 public:
  virtual ~Line() = default;

  // Takes what it can of bytes now: the count taken, 0 when the line is full for the moment, -1 once the
  // output side has gone.
  virtual ssize_t Send(std::string_view bytes) = 0;
  // The bytes the caller has sent, without waiting: the count, 0 when none wait, -1 once the input side has
  // ended (the output side may still be up).
  virtual ssize_t Receive(unsigned char* buffer, size_t size) = 0;
  // Waits at most timeout_ms for bytes from the caller (when want_input), for room to send (when want_room),
  // or for a hang-up on either side; a signal ends the wait early. A hang-up of the input side counts as
  // input news even when no input is wanted.
  virtual LineEvents Wait(int timeout_ms, bool want_room, bool want_input) = 0;
  virtual LineSize Size() const = 0;
  // True once after each change of Size.
  virtual bool TakeResize() { return false; }
  virtual Charset charset() const = 0;

  // Why the caller counts as gone ("input ended", "hung up", "output closed"), empty while both sides are up.
  const std::string& GoneReason() const { return gone_; }

 protected:
  void MarkGone(const char* reason) {
    if (gone_.empty()) gone_ = reason;
  }

 private:
  std::string gone_;
};

// A line over an input and an output descriptor (they may be the same). The output is written without
// blocking through a descriptor of the line's own: a terminal or a pipe is opened anew with O_NONBLOCK, so
// the flag never reaches the descriptor the shell shares; a socket gets MSG_DONTWAIT.
class FdLine : public Line {
 public:
  FdLine(int in_fd, int out_fd, Charset charset);
  ~FdLine() override;

  ssize_t Send(std::string_view bytes) override;
  ssize_t Receive(unsigned char* buffer, size_t size) override;
  LineEvents Wait(int timeout_ms, bool want_room, bool want_input) override;
  LineSize Size() const override;
  bool TakeResize() override;  // the terminal's SIGWINCH
  Charset charset() const override { return charset_; }

  // The descriptor writes go to, never blocking (but for a plain file).
  int write_fd() const { return write_fd_; }

 private:
  int in_fd_, out_fd_;
  Charset charset_;
  bool in_is_tty_, out_is_tty_;
  UniqueFd own_out_;
  int write_fd_;
  bool is_socket_ = false;
  bool input_done_ = false, output_done_ = false;
  bool read_before_ = false;
  int restore_flags_ = -1;  // when O_NONBLOCK had to be set on out_fd itself
};

}  // namespace bbs
