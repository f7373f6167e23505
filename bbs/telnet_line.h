// The line of a caller over telnet: a connected socket, with the telnet protocol (libtelnet) between the
// door's bytes and the wire. Binary both ways; IAC doubled on the way out; on the way in the commands and
// negotiation are taken out and CR NUL and CR LF become a lone CR, as Enter is on a PC. The window size
// comes from NAWS and the charset from the terminal type, unless the sysop fixed it.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/line.h"

struct telnet_t;
union telnet_event_t;

namespace bbs {

// Whether a line's first bytes look like a telnet client's opening (IAC and a negotiation or
// subnegotiation): what a line that is not a telnet line reads when a raw telnet connection is its input.
bool LooksLikeTelnet(std::string_view first_bytes);

class TelnetLine : public Line {
 public:
  enum class Start {
    kOffer,      // a fresh connection: offer WILL ECHO, WILL SGA, DO NAWS, DO TTYPE, binary both ways
    kInherited,  // a BBS's connection handed over: it has negotiated; only answer what the client asks
  };
  // fd: a connected socket, closed at the end when owned (after the client has had the last bytes).
  // forced: the sysop's charset, which the terminal type does not change; fallback: for a terminal type
  // that names no charset, or none.
  TelnetLine(int fd, bool owned, Start start, std::optional<Charset> forced, Charset fallback);
  ~TelnetLine() override;
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  // Waits at most timeout_ms for the client's answers to the offers (its terminal type and window size), so
  // that the charset is settled before the door writes. Meanwhile the input is read at the line's pace (a
  // chunk a frame while more waits), and keys typed meanwhile wait for the door, up to kMostEarlyInput bytes:
  // the rest is dropped.
  static constexpr int kNegotiateMs = 1500;
  void Negotiate(int timeout_ms = kNegotiateMs);
  static constexpr size_t kMostEarlyInput = 1024;

  // Bytes as they came from the wire: the telnet taken out, the caller's data kept for Receive, answers
  // queued for the client. Reading the socket comes down to this.
  void TakeWire(std::string_view wire);

  ssize_t Send(std::string_view bytes) override;
  ssize_t Receive(unsigned char* buffer, size_t size) override;
  LineEvents Wait(int timeout_ms, bool want_room, bool want_input) override;
  LineSize Size() const override { return window_.Taken(); }
  bool TakeResize() override { return window_.TakeResize(); }
  Charset charset() const override { return charset_; }

  // The terminal type the client gave, empty while it gave none.
  const std::string& TerminalType() const { return terminal_type_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Event(const telnet_event_t& event);
  void TakeData(const char* data, size_t size);
  // Undoes a compression the client began (below).
  void StopCompression();
  size_t ReadSocket();  // the bytes it read
  // Writes the queued protocol bytes; true when none are left.
  bool FlushPending();
  void LineDown(bool input_too);

  int fd_;
  bool owned_;
  telnet_t* telnet_ = nullptr;
  std::string* sink_;     // where libtelnet's bytes for the wire go
  std::string pending_;   // bytes for the wire not yet written: answers to the client, half an IAC pair
  std::string scratch_;   // one Send's bytes as they go on the wire
  std::string decoded_;   // the caller's bytes, waiting for Receive
  size_t most_decoded_;   // what decoded_ may hold; the rest of the caller's data is dropped
  bool after_cr_ = false;
  bool after_iac_ = false;      // the wire's last byte so far was an IAC
  bool compression_begun_ = false, stopping_compression_ = false, compression_said_ = false;
  bool input_done_ = false, output_done_ = false;
  std::optional<Charset> forced_;
  Charset charset_;
  std::string terminal_type_;
  bool type_settled_ = false, size_settled_ = false;
  WindowSize window_;
};

// A caller's fresh connection (a call to the server, or one inetd hands over), owned: the offers made and
// the answers waited for. A terminal type that names no charset gets code page 437, the BBS terminals' own.
std::unique_ptr<TelnetLine> FreshTelnetCall(int fd, std::optional<Charset> forced);

}  // namespace bbs
