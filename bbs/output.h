// The byte stream to the caller, before the line takes it: line ends as CR LF, code page 437 or UTF-8, queued
// until the line has room. An erase-display also homes the cursor, as on the ANSI terminals of BBS callers
// (and DOS's ANSI.SYS), which doors and ANSI art count on; today's terminals leave the cursor where it was.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // How often the door has erased the screen, and the text it had drawn on the screen it erased last:
  // escape sequences left out, rows joined with " / ", as UTF-8, at most about 240 characters.
  uint64_t Erases() const { return erases_; }
  const std::string& ErasedText() const { return erased_text_; }

  // A text (UTF-8) to look for on the door's screens; Shown gives those a screen has held, erased since or
  // still standing.
  void WatchFor(std::string text) { watched_.push_back({std::move(text), false}); }
  std::vector<std::string> Shown() const;

 private:
  Charset charset_;
  bool last_was_cr_ = false;
  int erase_match_ = 0;  // bytes of "ESC [ 2 J" seen so far
  std::string pending_;
  size_t head_ = 0;
  void Track(uint8_t byte);
  int escape_ = 0;  // 1: after ESC, 2: inside a control sequence
  bool row_ended_ = false;
  std::string screen_text_, erased_text_;
  uint64_t erases_ = 0;
  struct Watched {
    std::string text;
    bool shown;
  };
  std::vector<Watched> watched_;
};

}  // namespace bbs
