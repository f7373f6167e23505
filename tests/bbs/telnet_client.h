// The test's side of a telnet call: a client over libtelnet that answers the host's offers as a caller's
// terminal would (its terminal type, its window size), and reads the door's data through libvterm; and the
// real doorhost as a telnet server on a loopback port the system picks.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <cstddef>  // before libtelnet.h, which uses size_t without it
#include <libtelnet.h>

#include "vt_screen.h"

namespace doortest {

struct ClientTerminal {
  std::string type = "ANSI";  // empty: the client refuses TTYPE
  int columns = 80, rows = 25;  // 0: the client refuses NAWS
  bool cp437 = true;          // the data is read as code page 437 (else UTF-8)
};

class TelnetClient {
 public:
  // Connects to 127.0.0.1:port, from the loopback address from when given (127.0.0.2, say).
  TelnetClient(int port, ClientTerminal terminal = {}, const char* from = nullptr);
  // Over a connected socket of the test's own, which it owns from now on.
  TelnetClient(int fd, ClientTerminal terminal, bool);
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Reads and answers until done() holds, the host closes, or timeout_ms pass; returns done().
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 10000);
  // Reads until the host closes; false on time-out.
  bool PumpToEnd(int timeout_ms = 10000);
  // Data bytes (an IAC among them goes doubled, as libtelnet sends it).
  void Send(std::string_view data);
  // Bytes on the wire as they stand.
  void SendRaw(std::string_view wire);
  // Asks for an option through the client's libtelnet (TELNET_WILL or TELNET_DO).
  void Ask(unsigned char command, unsigned char option) { telnet_negotiate(telnet_, command, option); }
  // Drops the line.
  void HangUp();

  bool Ended() const { return ended_; }
  const std::string& Wire() const { return wire_; }  // every byte the host sent
  const std::string& Data() const { return data_; }  // the same, telnet taken out
  const VtScreen& screen() const { return screen_; }
  // Frames the door drew at row (0-based), in order.
  std::vector<std::string> FramesAt(int row) const { return screen_.FramesAt(row); }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Event(const telnet_event_t& event);

  int fd_ = -1;
  ClientTerminal terminal_;
  telnet_telopt_t options_[6];  // libtelnet keeps a pointer to them
  telnet_t* telnet_ = nullptr;
  VtScreen screen_;
  std::string wire_, data_;
  bool ended_ = false;
};

// A socket listening on 127.0.0.1 at a port the system picks (close-on-exec), and that port.
int LoopbackListener(int& port);

// doorhost --telnet LISTEN [--web WEB] --log FILE ARGS..., with its standard error in a file of its own; the
// callers connect to 127.0.0.1. An empty LISTEN: no telnet listener. program: the doorhost to run (empty: the
// build's). passed: listening sockets handed over as systemd's socket activation hands them (descriptors 3,
// 4, ... named by LISTEN_FDS and LISTEN_PID).
class TelnetServer {
 public:
  explicit TelnetServer(const std::vector<std::string>& args, const std::string& listen = "127.0.0.1:0",
                        const std::string& program = "", const std::vector<int>& passed = {},
                        const std::string& web = "");
  ~TelnetServer();
  TelnetServer(const TelnetServer&) = delete;
  TelnetServer& operator=(const TelnetServer&) = delete;

  int port() const { return port_; }
  int web_port() const { return web_port_; }
  pid_t pid() const { return pid_; }
  std::string Log() const;
  std::string LogPath() const { return dir_ + "/log"; }
  std::string Stderr() const;
  // Waits until the log holds text count times; false on time-out.
  bool WaitForLog(const std::string& text, size_t count = 1, int timeout_ms = 10000) const;
  // The exit status, or -1 after timeout_ms (then it is killed).
  int WaitExit(int timeout_ms = 10000);
  // The processes the server started for callers, as its log names them.
  std::vector<pid_t> CallerProcesses() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0, web_port_ = 0;
  int status_ = -1;
};

}  // namespace doortest
