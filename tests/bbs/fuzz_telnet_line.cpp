// libFuzzer target: any bytes as what a telnet caller sends, negotiation and data together, through the telnet
// line's decoder, in pieces as the first byte says (a command torn across reads), with the door's output
// going the other way. The line never drops the caller for what it sent (libtelnet's only fatal errors are of
// a compression, which the line never lets begin), and the door gets no byte the caller did not send.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/log.h"
#include "bbs/telnet_line.h"

// The line's log lines (window sizes, terminal types) go to a file of the run's own, not between libFuzzer's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/telnet-line-fuzz-log-XXXXXX";
  const int fd = mkstemp(path);
  std::string error;
  if (fd >= 0 && bbs::OpenLogFile(path, error)) unlink(path);
  if (fd >= 0) close(fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return 0;
  const size_t piece = 1 + data[0] % 32;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string door;
  {
    bbs::TelnetLine line(fds[0], false, bbs::TelnetLine::Start::kOffer, std::nullopt, bbs::Charset::kCp437);
    char drain[4096];
    unsigned char keys[256];
    for (size_t at = 0; at < wire.size(); at += piece) {
      line.TakeWire(wire.substr(at, piece));
      for (ssize_t n; (n = line.Receive(keys, sizeof keys)) > 0;) door.append(reinterpret_cast<char*>(keys), size_t(n));
      line.Send("frame \xff\r\n");
      while (recv(fds[1], drain, sizeof drain, 0) > 0) {
      }
    }
    if (!line.GoneReason().empty()) std::abort();
  }
  close(fds[0]);
  close(fds[1]);
  if (door.size() > wire.size()) std::abort();
  return 0;
}
