// The byte stream to the caller: line ends as CR LF, code page 437 or UTF-8, buffered
// until the door waits (delay, key poll) or the buffer fills. An erase-display also homes
// the cursor, as on the ANSI terminals of BBS callers (and DOS's ANSI.SYS), which doors
// and ANSI art count on; today's terminals leave the cursor where it was.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/charset.h"

namespace bbs {

class CallerOutput {
 public:
  CallerOutput(int fd, Charset charset) : fd_(fd), charset_(charset) {}
  CallerOutput(const CallerOutput&) = delete;
  CallerOutput& operator=(const CallerOutput&) = delete;

  void Write(std::string_view cp437_bytes);
  void Flush();

  // The caller's side went away (write error); later output is dropped.
  bool Gone() const { return gone_; }
  uint64_t BytesSent() const { return bytes_sent_; }

 private:
  int fd_;
  Charset charset_;
  bool last_was_cr_ = false;
  int erase_match_ = 0;  // bytes of "ESC [ 2 J" seen so far
  bool gone_ = false;
  uint64_t bytes_sent_ = 0;
  std::string pending_;
};

}  // namespace bbs
