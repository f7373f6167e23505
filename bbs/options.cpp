#include "bbs/options.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace bbs {

const char* const kUsage =
    "usage: doorhost [[--telnet [ADDRESS:]PORT] [--web [ADDRESS:]PORT] | --dropfile FILE | --stdio [--negotiate]]\n"
    "                [OPTIONS] [--] MODULE [WORDS...]\n"
    "       (doorhost -h says what each option does)\n";

const char* const kHelp =
    "usage: doorhost [[--telnet [ADDRESS:]PORT] [--web [ADDRESS:]PORT] | --dropfile FILE | --stdio [--negotiate]]\n"
    "                [OPTIONS] [--] MODULE [WORDS...]\n"
    "Loads the door module MODULE and runs it for the caller at this terminal, with WORDS as the door's\n"
    "command line. The door sees the home directory as C:\\PB\\.\n"
    "  --telnet [ADDRESS:]PORT  serves callers over telnet on PORT (of ADDRESS only, when given; port 0:\n"
    "                        one the system picks, named in the log), each in a process of its own\n"
    "  --web [ADDRESS:]PORT  serves the door's web page over HTTP on PORT (as --telnet); each caller whose\n"
    "                        browser opens its line gets a process of its own\n"
    "  --web-origin ORIGIN   with --web: a page of this origin (https://host[:port]) may open the line too\n"
    "                        (default: the page's own only; once for each)\n"
    "  --trusted-proxy ADDRESS[/BITS]  with --web: X-Forwarded-For and -Proto from this address (the TLS\n"
    "                        proxy in front) name the caller and the page's scheme (once for each)\n"
    "  --max-callers N       with --telnet or --web: callers served at once, of both; one more hears \"all\n"
    "                        nodes busy\" (default: 16)\n"
    "  --max-per-address N   with --telnet or --web: calls one address may make in a minute; one more is\n"
    "                        closed at once (default: 30; 0: no limit)\n"
    "  --dropfile FILE       the BBS's DOOR32.SYS (or the directory holding it): the caller's line (local,\n"
    "                        or the telnet socket the BBS hands over), names, minutes left and terminal\n"
    "  --stdio               the caller is standard input and output, which the BBS connects (with\n"
    "                        --dropfile: its names, minutes and terminal, but this line)\n"
    "  --negotiate           with --stdio: standard input is the caller's raw telnet connection, as inetd\n"
    "                        hands it over; doorhost negotiates telnet on it as --telnet does\n"
    "  --home DIR            the door's home directory (default: the current directory)\n"
    "  --users DIR           where USERS.BBS is (default: the home directory)\n"
    "  --user NAME           the caller, for every caller: the USERS.BBS record with this name or alias,\n"
    "                        a fresh record when there is none (default: Sysop at this terminal; a guest,\n"
    "                        a fresh record without flags, over --telnet or --web and on --stdio without\n"
    "                        --dropfile)\n"
    "  --charset cp437|utf8  what the caller's terminal reads (default: from the telnet terminal type or\n"
    "                        the drop file; cp437 for --stdio; else utf8 when the locale is UTF-8)\n"
    "  --bps N               the line's speed in bits per second, 10 a byte, as a modem's (default: as\n"
    "                        fast as the terminal shows it, at most a frame of output 60 times a second)\n"
    "  --idle SECONDS        a caller who presses no key for this long counts as gone (default: no limit;\n"
    "                        600 with --telnet, --web or --negotiate; 0: no limit)\n"
    "  --send-timeout SECONDS  a caller who takes no output for this long counts as gone (default: 60)\n"
    "  --log FILE            appends the sysop's log to FILE: one dated line for each thing that happened\n"
    "                        (the door's words, files it did not get, its usage screen, how it ended)\n"
    "                        (default: standard error)\n"
    "  --seed N              starts the host's random numbers at N (default: from the time and process)\n"
    "  --clock HH:MM:SS      the door's clock stands at this local time of today; with --seed the door's\n"
    "                        random choices repeat from run to run (default: the real clock)\n"
    "  --heap BYTES          the most the door may hold in blocks at once (default: 67108864)\n"
    "  --strict              exit code 1 when the door keeps a block or a file, misuses a service, or\n"
    "                        tells the caller it could not open a file (klavo's \"Unable to load\")\n"
    "  --version             prints doorhost's version\n"
    "  -h, --help            this text\n"
    "  --                    ends the options, so that MODULE may start with a dash\n"
    "doorhost users add|list|check|reindex|repair ...: the users base (doorhost users --help).\n"
    "doorhost check [OPTIONS] MODULE [WORDS...]: what a caller of that command line would meet.\n"
    "doorhost init [--home DIR] [--from SAMPLE]: a new home from the sample home, when DIR is empty.\n"
    "Exit codes: 0 when the door has run; 1 under --strict as said; 2 for a usage error or a file that\n"
    "is not a door module of interface version 210.\n";

namespace {

constexpr int kMostSeconds = 1000000;  // about 11 days; keeps the host's microsecond sums in range
constexpr int kMostCallers = 4096;

template <typename T>
bool ParseNumber(const char* text, T& out) {
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && ptr == end;
}

// "HH:MM:SS", 00:00:00 to 23:59:59, as seconds of the day.
bool ParseClock(const char* text, int& seconds) {
  int h = 0, m = 0, s = 0;
  char tail = 0;
  if (std::strlen(text) != 8 || std::sscanf(text, "%2d:%2d:%2d%c", &h, &m, &s, &tail) != 3) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  seconds = (h * 60 + m) * 60 + s;
  return true;
}

bool IsDir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// The options that take a value, the word after them.
enum class ValueOption {
  kHome, kUsers, kUser, kCharset, kTelnet, kWeb, kWebOrigin, kTrustedProxy, kMaxCallers, kMaxPerAddress,
  kDropfile, kBps, kIdle, kSendTimeout, kLog, kClock, kSeed, kHeap,
};
constexpr std::pair<std::string_view, ValueOption> kValueOptions[] = {
    {"--home", ValueOption::kHome},       {"--users", ValueOption::kUsers},
    {"--user", ValueOption::kUser},       {"--charset", ValueOption::kCharset},
    {"--telnet", ValueOption::kTelnet},   {"--max-callers", ValueOption::kMaxCallers},
    {"--max-per-address", ValueOption::kMaxPerAddress},
    {"--web", ValueOption::kWeb},         {"--web-origin", ValueOption::kWebOrigin},
    {"--trusted-proxy", ValueOption::kTrustedProxy},
    {"--dropfile", ValueOption::kDropfile}, {"--bps", ValueOption::kBps},
    {"--idle", ValueOption::kIdle},       {"--send-timeout", ValueOption::kSendTimeout},
    {"--log", ValueOption::kLog},         {"--clock", ValueOption::kClock},
    {"--seed", ValueOption::kSeed},       {"--heap", ValueOption::kHeap},
};

std::optional<ValueOption> FindValueOption(std::string_view name) {
  for (const auto& [n, option] : kValueOptions)
    if (n == name) return option;
  return std::nullopt;
}

ParsedCommandLine Error(std::string what, const char* value = nullptr) {
  ParsedCommandLine r;
  r.error = std::move(what);
  if (value) r.error.append(": ").append(value);
  return r;
}

// An origin as a browser writes it: http or https, a host, perhaps a port, nothing after.
bool IsOrigin(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://"})
    if (text.starts_with(scheme)) {
      const std::string_view host = text.substr(scheme.size());
      return !host.empty() && host.find_first_of("/?#@ ") == std::string_view::npos;
    }
  return false;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress a;
  std::string_view port = text;
  if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    a.host = host;
    port = text.substr(colon + 1);
  }
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || a.port < 0 || a.port > 65535)
    return std::nullopt;
  return a;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, Dirs dirs) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  HostOptions& options = line.host;
  options.home = ".";
  options.charset = CharsetFromLocale();
  options.seed = static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 16);

  bool max_callers_given = false, max_per_address_given = false, idle_given = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const std::string_view opt = argv[i];
    if (opt == "--") {
      ++i;
      break;
    }
    if (opt == "-h" || opt == "--help") {
      parsed.kind = ParsedCommandLine::kHelp;
      return parsed;
    }
    if (opt == "--version") {
      parsed.kind = ParsedCommandLine::kVersion;
      return parsed;
    }
    if (opt == "--strict") {
      line.strict = true;
      continue;
    }
    if (opt == "--stdio") {
      line.stdio = true;
      continue;
    }
    if (opt == "--negotiate") {
      line.negotiate = true;
      continue;
    }
    // an option this host does not have is said as such, wherever it stands
    const std::optional<ValueOption> which = FindValueOption(opt);
    if (!which) return Error("unknown option", argv[i]);
    if (i + 1 >= argc) return Error("missing value for", argv[i]);
    const char* value = argv[++i];
    switch (*which) {
      case ValueOption::kHome:
        options.home = value;
        break;
      case ValueOption::kUsers:
        options.users = value;
        break;
      case ValueOption::kUser: {
        const auto name = Cp437FromSysop(value);
        if (!name) return Error("--user has a character code page 437 does not have", value);
        options.user_name = *name;
        line.user_given = true;
        break;
      }
      case ValueOption::kCharset:
        if (const auto charset = cp437::CharsetNamed(value))
          options.charset = *charset;
        else
          return Error("unknown charset", value);
        line.charset_given = true;
        break;
      case ValueOption::kTelnet:
        line.telnet = ParseListenAddress(value);
        if (!line.telnet) return Error("--telnet needs [ADDRESS:]PORT, a port from 0 to 65535", value);
        break;
      case ValueOption::kWeb:
        line.web = ParseListenAddress(value);
        if (!line.web) return Error("--web needs [ADDRESS:]PORT, a port from 0 to 65535", value);
        break;
      case ValueOption::kWebOrigin:
        if (!IsOrigin(value)) return Error("--web-origin needs an origin, http://HOST[:PORT] or https://...", value);
        line.web_origins.emplace_back(value);
        break;
      case ValueOption::kTrustedProxy:
        if (const auto range = ParseIpRange(value))
          line.trusted_proxies.push_back(*range);
        else
          return Error("--trusted-proxy needs an IP address, or ADDRESS/BITS", value);
        break;
      case ValueOption::kMaxCallers:
        if (!ParseNumber(value, line.max_callers) || line.max_callers < 1 || line.max_callers > kMostCallers)
          return Error("--max-callers needs a number from 1 to " + std::to_string(kMostCallers), value);
        max_callers_given = true;
        break;
      case ValueOption::kMaxPerAddress:
        if (!ParseNumber(value, line.max_per_address) || line.max_per_address < 0)
          return Error("--max-per-address needs a number of calls (0: no limit)", value);
        max_per_address_given = true;
        break;
      case ValueOption::kDropfile:
        line.dropfile = value;
        break;
      case ValueOption::kBps:
        if (!ParseNumber(value, options.bps) || options.bps < 10) return Error("--bps needs a speed of 10 or more", value);
        break;
      case ValueOption::kIdle:
        if (!ParseNumber(value, options.idle_seconds) || options.idle_seconds < 0 || options.idle_seconds > kMostSeconds)
          return Error("--idle needs a number of seconds", value);
        idle_given = true;
        break;
      case ValueOption::kSendTimeout:
        if (!ParseNumber(value, options.send_timeout_seconds) || options.send_timeout_seconds < 1 ||
            options.send_timeout_seconds > kMostSeconds)
          return Error("--send-timeout needs a number of seconds from 1", value);
        break;
      case ValueOption::kLog:
        line.log = value;
        break;
      case ValueOption::kClock:
        if (!ParseClock(value, options.clock_seconds)) return Error("--clock needs a time HH:MM:SS", value);
        break;
      case ValueOption::kSeed:
        if (!ParseNumber(value, options.seed)) return Error("--seed needs a number", value);
        line.seed_given = true;
        break;
      case ValueOption::kHeap:
        if (!ParseNumber(value, options.heap_limit)) return Error("--heap needs a number of bytes", value);
        break;
    }
  }
  const bool serving = line.telnet || line.web;
  if (serving && (line.stdio || !line.dropfile.empty()))
    return Error(std::string(line.telnet ? "--telnet" : "--web") +
                 " serves callers of its own; --stdio and --dropfile are for the one caller a BBS hands over");
  if (max_callers_given && !serving) return Error("--max-callers is for --telnet and --web");
  if (line.negotiate && !line.stdio) return Error("--negotiate is for --stdio: a telnet connection on standard input");
  if (max_per_address_given && !serving) return Error("--max-per-address is for --telnet and --web");
  if ((!line.web_origins.empty() || !line.trusted_proxies.empty()) && !line.web)
    return Error(line.web_origins.empty() ? "--trusted-proxy is for --web" : "--web-origin is for --web");
  // a remote caller whose program froze is noticed for sure only by the idle limit
  if ((serving || line.negotiate) && !idle_given) options.idle_seconds = kTelnetIdleSeconds;
  if (i >= argc) return Error("no module given");
  if (dirs == Dirs::kMustExist && !IsDir(options.home)) return Error("home directory not found", options.home.c_str());
  if (dirs == Dirs::kMustExist && !IsDir(UsersDir(options)))
    return Error("user directory not found", UsersDir(options).c_str());

  line.module = argv[i];
  // the door is a DOS program: its words are code page 437, as the sysop's names are
  for (int w = i + 1; w < argc; ++w) {
    auto word = Cp437FromSysop(argv[w]);
    if (!word) return Error("the door's word has a character code page 437 does not have", argv[w]);
    line.words.push_back(std::move(*word));
  }
  parsed.kind = ParsedCommandLine::kRun;
  return parsed;
}

}  // namespace bbs
