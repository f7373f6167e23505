// The line of a caller in a web browser: a WebSocket (Boost.Beast) over the connection the server took the
// upgrade request on. The door's bytes go to the page as binary messages, in UTF-8 (the page's terminal reads
// nothing else); from the page, a text message is keys (UTF-8, turned into code page 437), a binary message
// bytes as they stand, and a text message that starts with a NUL is the page's word to the host:
// "\0size COLUMNS ROWS", its terminal's size. Nothing waits: a message goes out whole in the background while
// the host goes on, and the next waits for room until the caller's side has taken it.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "bbs/line.h"

namespace bbs {

class WebSocketLine : public Line {
 public:
  // fd: the connection, which the line owns; bytes: what the server read of it (the upgrade request, and
  // anything after it).
  WebSocketLine(int fd, std::string bytes);
  // Closes the line with the farewell (a WebSocket close, with a moment for the browser's answer).
  ~WebSocketLine() override;
  WebSocketLine(const WebSocketLine&) = delete;
  WebSocketLine& operator=(const WebSocketLine&) = delete;

  // Answers the upgrade and waits at most timeout_ms for the page's size; false when the line could not be
  // opened (the log says why).
  bool Open(int timeout_ms);
  // The words the page is given when the line closes (default: "the door has ended").
  void SetFarewell(std::string words) { farewell_ = std::move(words); }

  ssize_t Send(std::string_view bytes) override;
  ssize_t Receive(unsigned char* buffer, size_t size) override;
  LineEvents Wait(int timeout_ms, bool want_room, bool want_input) override;
  LineSize Size() const override { return window_.Taken(); }
  bool TakeResize() override { return window_.TakeResize(); }
  Charset charset() const override { return Charset::kUtf8; }

  static constexpr size_t kMostMessage = 65536;  // a message from the page larger than this drops the line

 private:
  struct Impl;
  void Take(bool text, std::string_view message);
  void StartRead();
  size_t Run();  // what the connection has for the line, without waiting; how many things it did

  std::unique_ptr<Impl> impl_;
  std::string farewell_ = "the door has ended";
  std::string keys_;  // the caller's bytes, waiting for Receive
  WindowSize window_;
  bool end_told_ = false;  // a Wait has said that the line went down
};

}  // namespace bbs
