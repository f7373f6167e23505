#include "bbs/telnet_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>  // before libtelnet.h, which uses size_t without it
#include <libtelnet.h>

#include "bbs/log.h"
#include "bbs/pacing.h"
#include "common/signals.h"

namespace bbs {

namespace {

// What this end does with each option; the offers themselves are made in Negotiate. libtelnet refuses every
// DO and WILL of an option not named here (WONT, DONT), and of one named here without WILL or DO.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0}};

constexpr size_t kMostDecoded = 65536;  // a caller pasting more than this loses the rest
// Answers to the client wait here while it does not read them; one that asks for more than this without
// reading gets no more answers.
constexpr size_t kMostAnswers = 65536;
constexpr size_t kReadChunk = 4096;
// What one Receive reads at most while the caller's bytes are all telnet commands (each read 4 KB).
constexpr int kMostReadsAtOnce = 16;
constexpr size_t kLargestSend = 16384;
constexpr int kFarewellMs = 250;  // for the client to see the end of the data and close its side

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool LooksLikeTelnet(std::string_view first_bytes) {
  if (first_bytes.size() < 2 || static_cast<unsigned char>(first_bytes[0]) != TELNET_IAC) return false;
  const auto command = static_cast<unsigned char>(first_bytes[1]);
  return command == TELNET_SB || command == TELNET_WILL || command == TELNET_WONT || command == TELNET_DO ||
         command == TELNET_DONT;
}

TelnetLine::TelnetLine(int fd, bool owned, Start start, std::optional<Charset> forced, Charset fallback)
    : fd_(fd),
      owned_(owned),
      sink_(&pending_),
      most_decoded_(kMostDecoded),
      forced_(forced),
      charset_(forced.value_or(fallback)) {
  telnet_ = telnet_init(kOptions, &TelnetLine::OnEvent, 0, this);
  if (start == Start::kInherited) {
    type_settled_ = size_settled_ = true;
    return;
  }
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  FlushPending();
}

std::unique_ptr<TelnetLine> FreshTelnetCall(int fd, std::optional<Charset> forced) {
  auto line = std::make_unique<TelnetLine>(fd, true, TelnetLine::Start::kOffer, forced, Charset::kCp437);
  line->Negotiate();
  return line;
}

TelnetLine::~TelnetLine() {
  if (fd_ >= 0) FlushPending();  // the half of a doubled IAC, or an answer to the client, if it fits
  if (owned_ && fd_ >= 0) {
    // Closing with the client's bytes unread would reset the connection, and the client could lose the
    // last of the door's output: say the end, and let the client close its side first (briefly).
    if (!output_done_) shutdown(fd_, SHUT_WR);
    const int64_t until = NowMs() + kFarewellMs;
    for (int64_t left = kFarewellMs; !input_done_ && left > 0; left = until - NowMs()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char drop[4096];
      const ssize_t n = recv(fd_, drop, sizeof drop, MSG_DONTWAIT);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) break;
    }
    close(fd_);
  }
  telnet_free(telnet_);
}

void TelnetLine::Negotiate(int timeout_ms) {
  // A caller sending at full speed before the door starts gets a read a frame, and no more of its data than
  // the door can want.
  constexpr int64_t kFrameMs = (LinePacer::kFrameMicros + 999) / 1000;
  most_decoded_ = kMostEarlyInput;
  const int64_t until = NowMs() + timeout_ms;
  int64_t next_read = 0;
  for (int64_t left = timeout_ms; !(type_settled_ && size_settled_) && !input_done_ && left > 0 && !signals::EndSignal();
       left = until - NowMs()) {
    const int64_t now = NowMs();
    const bool may_read = now >= next_read;
    pollfd p{fd_, static_cast<short>((may_read ? POLLIN : 0) | (pending_.empty() ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, static_cast<int>(may_read ? left : std::min(left, next_read - now))) <= 0) continue;
    if (p.revents & POLLOUT) FlushPending();
    // (a hang-up is read at once: it would wake every poll until then)
    if (p.revents & ((may_read ? POLLIN : 0) | POLLHUP | POLLERR))
      if (ReadSocket() == kReadChunk) next_read = NowMs() + kFrameMs;  // more is waiting
  }
  most_decoded_ = kMostDecoded;
  const char* chosen = forced_ ? " (--charset)" : "";
  if (terminal_type_.empty())
    HostLog("the caller gave no terminal type: %s%s", CharsetName(charset_), chosen);
  else
    HostLog("the caller's terminal is %s: %s%s", LogText(terminal_type_).c_str(), CharsetName(charset_), chosen);
}

void TelnetLine::OnEvent(telnet_t*, telnet_event_t* event, void* self) { static_cast<TelnetLine*>(self)->Event(*event); }

void TelnetLine::Event(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      TakeData(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      if (sink_ != &pending_ || pending_.size() + event.data.size <= kMostAnswers)
        sink_->append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_COMPRESS:
      compression_begun_ = event.compress.state != 0;
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) type_settled_ = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) size_settled_ = true;
      break;
    case TELNET_EV_TTYPE:
      // the first name counts: the charset is settled once the door writes
      if (event.ttype.cmd == TELNET_TTYPE_IS && !type_settled_) {
        terminal_type_ = event.ttype.name ? event.ttype.name : "";
        if (!forced_)
          if (auto named = CharsetFromTerminalType(terminal_type_)) charset_ = *named;
        type_settled_ = true;
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(event.sub.buffer);
        window_.Give(LineSize{b[0] << 8 | b[1], b[2] << 8 | b[3]}, NowMs());
        size_settled_ = true;
      }
      break;
    case TELNET_EV_ERROR:
      if (stopping_compression_) break;  // the end of a compression this end never agreed to (below)
      HostLog("the caller's telnet broke the protocol (%s); the line is dropped", event.error.msg);
      LineDown(true);
      MarkGone("hung up");
      break;
    default:
      break;
  }
}

void TelnetLine::TakeData(const char* data, size_t size) {
  // CR NUL and CR LF are a lone CR; the bytes go on in runs that end at a CR
  std::string_view rest(data, size);
  while (!rest.empty()) {
    if (after_cr_ && (rest.front() == '\0' || rest.front() == '\n')) rest.remove_prefix(1);
    const size_t cr = rest.find('\r');
    const std::string_view run = rest.substr(0, cr == std::string_view::npos ? rest.size() : cr + 1);
    decoded_.append(run.substr(0, most_decoded_ - std::min(most_decoded_, decoded_.size())));
    after_cr_ = cr != std::string_view::npos;
    rest.remove_prefix(run.size());
  }
}

// libtelnet begins to inflate the client's input at IAC SB COMPRESS2 IAC SE whatever was negotiated (random
// bytes can hold that too), and has no call to stop. This end never offers COMPRESS2, so such a beginning is
// undone on the spot: the wire is handed over in pieces that end wherever a subnegotiation can end (the byte
// after an IAC), so compression can only begin at a piece's end, before any byte was inflated; a stream that
// zlib cannot read then ends it again, and what follows is read as it is.
void TelnetLine::TakeWire(std::string_view wire) {
  while (!wire.empty() && !input_done_) {
    size_t piece = 0;
    while (piece < wire.size() && !after_iac_) after_iac_ = static_cast<unsigned char>(wire[piece++]) == TELNET_IAC;
    if (after_iac_ && piece < wire.size()) {
      ++piece;  // the byte after the IAC ends the piece
      after_iac_ = false;
    }
    telnet_recv(telnet_, wire.data(), piece);
    if (compression_begun_) StopCompression();
    wire.remove_prefix(piece);
  }
}

void TelnetLine::StopCompression() {
  static constexpr char kNoZlibStream[] = "\xff\xff";  // fails zlib's header check
  stopping_compression_ = true;
  telnet_recv(telnet_, kNoZlibStream, sizeof kNoZlibStream - 1);
  stopping_compression_ = false;
  compression_begun_ = false;
  if (!compression_said_) HostLog("the caller began COMPRESS2, which is not offered here: its input is read as it comes");
  compression_said_ = true;
}

size_t TelnetLine::ReadSocket() {
  if (input_done_) return 0;
  char raw[kReadChunk];
  const ssize_t n = recv(fd_, raw, sizeof raw, MSG_DONTWAIT);
  if (n > 0) {
    TakeWire(std::string_view(raw, static_cast<size_t>(n)));
    FlushPending();  // the answers to what the client asked
    return static_cast<size_t>(n);
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // the client has closed its side (nothing more will come), or the connection is gone: carrier lost
  LineDown(true);
  MarkGone("hung up");
  return 0;
}

bool TelnetLine::FlushPending() {
  while (!pending_.empty() && !output_done_) {
    const ssize_t n = send(fd_, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return false;
    } else {
      LineDown(false);
      MarkGone("hung up");
    }
  }
  return pending_.empty();
}

void TelnetLine::LineDown(bool input_too) {
  output_done_ = true;
  pending_.clear();
  if (input_too) input_done_ = true;
}

ssize_t TelnetLine::Send(std::string_view bytes) {
  if (output_done_) return -1;
  if (!FlushPending()) return output_done_ ? -1 : 0;
  if (bytes.empty()) return 0;
  bytes = bytes.substr(0, kLargestSend);
  scratch_.clear();
  sink_ = &scratch_;
  telnet_send(telnet_, bytes.data(), bytes.size());
  sink_ = &pending_;
  ssize_t n = send(fd_, scratch_.data(), scratch_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      LineDown(false);
      MarkGone("hung up");
      return -1;
    }
    n = 0;
  }
  // The door's bytes whose wire form has gone whole count as taken; of a doubled IAC cut in two, the
  // second half waits in front of everything else.
  const auto wrote = static_cast<size_t>(n);
  size_t on_wire = 0, taken = 0;
  for (; taken < bytes.size(); ++taken) {
    const size_t width = static_cast<unsigned char>(bytes[taken]) == TELNET_IAC ? 2 : 1;
    if (on_wire + width > wrote) break;
    on_wire += width;
  }
  if (on_wire < wrote) {
    pending_.assign(1, static_cast<char>(TELNET_IAC));
    ++taken;
  }
  return static_cast<ssize_t>(taken);
}

ssize_t TelnetLine::Receive(unsigned char* buffer, size_t size) {
  // a stream of commands is read on for a while, so that a key behind it is not held up long
  for (int reads = 0; decoded_.empty() && reads < kMostReadsAtOnce && ReadSocket() > 0; ++reads) {
  }
  if (decoded_.empty()) return input_done_ ? -1 : 0;
  const size_t n = std::min(size, decoded_.size());
  decoded_.copy(reinterpret_cast<char*>(buffer), n);
  decoded_.erase(0, n);
  return static_cast<ssize_t>(n);
}

LineEvents TelnetLine::Wait(int timeout_ms, bool want_room, bool want_input) {
  LineEvents events;
  const int64_t now = NowMs();
  if (const int64_t due = window_.Settle(now); due >= 0 && (timeout_ms < 0 || due < timeout_ms))
    timeout_ms = static_cast<int>(due);
  if (!decoded_.empty() && want_input) {
    events.input = true;
    return events;
  }
  short watch = input_done_ || !want_input ? 0 : POLLIN;
  if (!output_done_ && (want_room || !pending_.empty())) watch |= POLLOUT;
  pollfd p{input_done_ && output_done_ ? -1 : fd_, watch, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return events;
  if (p.revents & POLLOUT) FlushPending();
  if ((p.revents & (POLLHUP | POLLERR)) && input_done_) {
    LineDown(true);
    MarkGone("hung up");
  }
  events.input = !input_done_ && (p.revents & ((want_input ? POLLIN : 0) | POLLHUP | POLLERR));
  events.room = (p.revents & POLLOUT) && pending_.empty() && !output_done_;
  return events;
}

}  // namespace bbs
