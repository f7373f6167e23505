// doorhost's command line: the host's options, the module and the door's words.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/host.h"
#include "bbs/ip_address.h"
#include "bbs/node_pool.h"

namespace bbs {

// Where --telnet listens: an address (empty: every address of the machine) and a port (0: one the system
// picks, which the log names).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// A telnet or web caller's idle limit unless --idle says otherwise.
inline constexpr int kTelnetIdleSeconds = 600;

struct CommandLine {
  HostOptions host;
  bool charset_given = false;      // --charset: fixed, whatever the caller's terminal says
  bool seed_given = false;         // --seed: every caller's door starts its numbers there
  bool user_given = false;         // --user: every caller is that user, whoever calls
  std::optional<ListenAddress> telnet;  // a telnet server, each caller a process of its own
  std::optional<ListenAddress> web;     // a web server: the page, and each caller a process of its own
  std::vector<std::string> web_origins;  // pages of other origins whose visitors may call ("https://host")
  std::vector<IpRange> trusted_proxies;  // whose X-Forwarded-For names the web caller
  int max_callers = 16;            // callers the servers serve at once, telnet and web together
  int max_per_address = kDefaultMaxPerAddress;  // calls one address may make in a minute (0: no limit)
  std::string dropfile;            // DOOR32.SYS of the BBS that starts the door
  bool stdio = false;              // the caller is standard input and output, which a BBS connects
  bool negotiate = false;          // with stdio: they are a raw telnet connection (inetd), negotiated here
  bool strict = false;             // what the module kept, or misused, fails the run
  std::string log;                 // the sysop's log file; empty: standard error
  std::string module;              // the module file as given
  std::vector<std::string> words;  // the door's words, code page 437
};

struct ParsedCommandLine {
  enum Kind { kRun, kHelp, kVersion, kError } kind = kError;
  CommandLine line;
  std::string error;  // for kError: what is wrong, one line
};

// dirs: whether a home or user directory that is not there is a usage error (a run), or left for the caller
// to find (a check of the home).
enum class Dirs { kMustExist, kMayBeMissing };
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, Dirs dirs = Dirs::kMustExist);

// "PORT", "ADDRESS:PORT" or "[IPV6]:PORT"; nothing when it is none of these.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The help text: what each option does.
extern const char* const kHelp;
// The first line of it, shown after a usage error.
extern const char* const kUsage;

}  // namespace bbs
