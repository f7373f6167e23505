#include "bbs/launch.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "bbs/dropfile.h"
#include "bbs/log.h"
#include "bbs/run.h"
#include "bbs/signals.h"
#include "bbs/telnet_line.h"

namespace bbs {

namespace {

constexpr int64_t kMostMinutes = 24 * 60;

void TakeDropFile(const DropFile& d, CommandLine& command) {
  HostOptions& o = command.host;
  o.user_name = d.real_name.empty() ? d.alias : d.real_name;
  o.user_alias = d.alias.empty() ? o.user_name : d.alias;
  // minutes left of 0 or less: the BBS keeps no time for this caller; more than a day is no limit either
  if (d.minutes_left > 0 && d.minutes_left <= kMostMinutes) o.time_limit_seconds = static_cast<int>(d.minutes_left * 60);
  if (!command.charset_given) o.charset = d.charset();
  o.local_keyboard = d.comm_type == DropFile::kLocal;
}

void LogDropFile(const DropFile& d, const HostOptions& o) {
  HostLog("DOOR32.SYS: comm type %d, handle %d, %s (%s), %lld min left%s, emulation %d: %s", d.comm_type, d.handle,
          SysopText(o.user_name).c_str(), SysopText(o.user_alias).c_str(), static_cast<long long>(d.minutes_left),
          o.time_limit_seconds > 0 ? "" : " (no limit)", d.emulation, CharsetName(o.charset));
}

// Why the handle is no caller's connection (a connected stream socket this process holds), or nothing.
std::optional<std::string> NotACallersSocket(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return "is not a socket this process holds";
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
    return "is not a stream socket, as a telnet connection is";
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
    return "is a listening socket, not a caller's connection";
  sockaddr_storage peer{};
  size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "is a socket connected to no caller";
  return std::nullopt;
}

// Standard input as inetd hands over a caller: the raw telnet connection, negotiated as the telnet server
// negotiates with each of its callers.
std::unique_ptr<Line> NegotiatedLine(const CommandLine& command, std::string& error) {
  const HostOptions& o = command.host;
  if (const auto why = NotACallersSocket(o.in_fd)) {
    error = "--negotiate needs standard input to be the caller's connection, as inetd hands it over: it " + *why;
    return nullptr;
  }
  InstallSignalHandlers();
  return FreshTelnetCall(o.in_fd, command.charset_given ? std::optional(o.charset) : std::nullopt);
}

}  // namespace

std::unique_ptr<Line> OneCallersLine(CommandLine& command, std::string& error) {
  HostOptions& o = command.host;
  if (command.stdio) KeepLogOffCaller(o.in_fd, o.out_fd);
  std::optional<DropFile> drop;
  if (!command.dropfile.empty()) {
    drop = ReadDropFile(command.dropfile, error);
    if (!drop) return nullptr;
    TakeDropFile(*drop, command);
  } else if (command.stdio) {
    // a BBS's caller, not this machine's user: its locale does not say the charset, nor is the caller the sysop
    if (!command.charset_given) o.charset = Charset::kCp437;
    if (!command.user_given) o.guest = true;
    o.local_keyboard = false;
  }
  if (!drop) return command.negotiate ? NegotiatedLine(command, error) : LocalLine(o);
  if (command.stdio || drop->comm_type == DropFile::kLocal) {
    LogDropFile(*drop, o);
    return command.negotiate ? NegotiatedLine(command, error) : LocalLine(o);
  }
  if (drop->comm_type != DropFile::kTelnet) {
    error = "the drop file's comm type " + std::to_string(drop->comm_type) +
            " is not one doorhost serves (0 local, 2 telnet; --stdio for a BBS that connects standard input and output)";
    return nullptr;
  }
  if (const auto why = NotACallersSocket(drop->handle)) {
    error = "the drop file's handle " + std::to_string(drop->handle) + " " + *why +
            " (--stdio for a BBS that connects standard input and output)";
    return nullptr;
  }
  KeepLogOffCaller(drop->handle, drop->handle);
  LogDropFile(*drop, o);
  // the BBS's socket: it has negotiated, and it goes on with the caller after the door
  return std::make_unique<TelnetLine>(drop->handle, false, TelnetLine::Start::kInherited, o.charset, o.charset);
}

}  // namespace bbs
