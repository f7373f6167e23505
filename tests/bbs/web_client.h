// The test's side of a web call: a browser's side of the door's line of our own (Boost.Beast's WebSocket
// client) that says its terminal's size as the page does and reads the door's bytes through libvterm.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vt_screen.h"

namespace doortest {

struct WebClientOptions {
  std::string origin = "page";  // "page": the page's own (http://127.0.0.1:PORT); "": none
  bool say_size = true;         // the page's "\0size 80 25" once the line is up
  int receive_buffer = 0;       // bytes of the socket's receive buffer (0: the system's)
};

class WebClient {
 public:
  // Opens the door's line at 127.0.0.1:port.
  explicit WebClient(int port, WebClientOptions options = {});
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Whether the line opened; if not, why.
  bool Opened() const { return opened_; }
  const std::string& Refusal() const { return refusal_; }

  // Reads messages until done() holds, the line closes, or timeout_ms pass; returns done().
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 10000);
  // Reads until the line closes; false on time-out.
  bool PumpToEnd(int timeout_ms = 10000);
  void SendKeys(std::string_view text);                   // a text message
  void SendBinary(std::string_view bytes);                // a binary message
  void SendRaw(std::string_view wire);                    // bytes on the socket as they stand
  void HangUp();                                          // the socket closed at once

  bool Ended() const { return ended_; }
  int CloseCode() const { return close_code_; }  // 0 while open, or when the line broke without a close
  const std::string& CloseReason() const { return close_reason_; }
  const std::string& Data() const { return data_; }  // the door's bytes (UTF-8)
  const VtScreen& screen() const { return screen_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool opened_ = false, ended_ = false;
  std::string refusal_;
  int close_code_ = 0;
  std::string close_reason_;
  std::string data_;
  VtScreen screen_{false};
};

}  // namespace doortest
