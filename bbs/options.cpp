#include "bbs/options.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace bbs {

const char* const kUsage =
    "usage: doorhost [--home DIR] [--users DIR] [--user NAME] [--charset cp437|utf8]\n"
    "                [--idle SECONDS] [--seed N] [--heap BYTES] [--strict] MODULE [WORDS...]\n"
    "Loads the door module MODULE and runs it for the caller at this terminal with WORDS as its\n"
    "command line. The module sees DIR (default: the current directory) as its home, C:\\PB\\.\n"
    "doorhost users add|list|check|reindex ...: the users base (doorhost users --help).\n";

namespace {

template <typename T>
bool ParseNumber(const char* text, T& out) {
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && ptr == end;
}

bool IsDir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

ParsedCommandLine Error(std::string what, const char* value = nullptr) {
  ParsedCommandLine r;
  r.error = std::move(what);
  if (value) r.error.append(": ").append(value);
  return r;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  HostOptions& options = line.host;
  options.home = ".";
  options.charset = CharsetFromLocale();
  options.seed = static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 16);

  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string_view opt = argv[i];
    if (opt == "--") {
      ++i;
      break;
    }
    if (opt == "--help") {
      parsed.kind = ParsedCommandLine::kHelp;
      return parsed;
    }
    if (opt == "--strict") {
      line.strict = true;
      continue;
    }
    if (i + 1 >= argc) return Error("missing value for", argv[i]);
    const char* value = argv[++i];
    if (opt == "--home") {
      options.home = value;
    } else if (opt == "--users") {
      options.users = value;
    } else if (opt == "--user") {
      options.user_name = value;
    } else if (opt == "--charset") {
      if (std::strcmp(value, "cp437") == 0)
        options.charset = Charset::kCp437;
      else if (std::strcmp(value, "utf8") == 0 || std::strcmp(value, "utf-8") == 0)
        options.charset = Charset::kUtf8;
      else
        return Error("unknown charset", value);
    } else if (opt == "--idle") {
      if (!ParseNumber(value, options.idle_seconds) || options.idle_seconds < 0)
        return Error("--idle needs a number of seconds", value);
    } else if (opt == "--seed") {
      if (!ParseNumber(value, options.seed)) return Error("--seed needs a number", value);
    } else if (opt == "--heap") {
      if (!ParseNumber(value, options.heap_limit)) return Error("--heap needs a number of bytes", value);
    } else {
      return Error("unknown option", argv[i - 1]);
    }
  }
  if (i >= argc) return Error("no module given");
  if (!IsDir(options.home)) return Error("home directory not found", options.home.c_str());
  if (options.users.empty()) options.users = options.home;
  if (!IsDir(options.users)) return Error("user directory not found", options.users.c_str());

  line.module = argv[i];
  line.words.assign(argv + i + 1, argv + argc);
  parsed.kind = ParsedCommandLine::kRun;
  return parsed;
}

}  // namespace bbs
