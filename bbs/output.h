// The byte stream to the caller, before the line takes it: line ends as CR LF, code page 437 or UTF-8, queued
// until the line has room. An erase-display also homes the cursor, as on the ANSI terminals of BBS callers
// (and DOS's ANSI.SYS), which doors and ANSI art count on; today's terminals leave the cursor where it was.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/charset.h"

namespace bbs {

class CallerOutput {
 public:
  explicit CallerOutput(Charset charset) : charset_(charset) {}
  CallerOutput(const CallerOutput&) = delete;
  CallerOutput& operator=(const CallerOutput&) = delete;

  // The door's bytes, translated for the terminal.
  void Write(std::string_view cp437_bytes);
  // Bytes for the terminal as they stand.
  void WriteRaw(std::string_view bytes) { pending_ += bytes; }

  // What waits for the line, oldest first.
  std::string_view Queued() const { return std::string_view(pending_).substr(head_); }
  size_t Size() const { return pending_.size() - head_; }
  bool Empty() const { return Size() == 0; }
  // The line took the first n queued bytes.
  void Consume(size_t n);
  // Nothing more goes out of what is queued (the caller has gone).
  void Drop();

 private:
  Charset charset_;
  bool last_was_cr_ = false;
  int erase_match_ = 0;  // bytes of "ESC [ 2 J" seen so far
  std::string pending_;
  size_t head_ = 0;
};

}  // namespace bbs
