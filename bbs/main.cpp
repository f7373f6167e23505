// doorhost: loads a door module and runs it for the caller at this terminal.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/charset.h"
#include "bbs/host.h"
#include "bbs/terminal.h"

namespace {

constexpr const char* kUsage =
    "usage: doorhost [--home DIR] [--users DIR] [--user NAME] [--charset cp437|utf8]\n"
    "                [--idle SECONDS] [--seed N] [--heap BYTES] [--strict] MODULE [WORDS...]\n"
    "Loads the door module MODULE and runs it for the caller at this terminal with WORDS as its\n"
    "command line. The module sees DIR (default: the current directory) as its home, C:\\PB\\.\n";

int UsageError(const char* what, const char* value = nullptr) {
  if (value)
    std::fprintf(stderr, "doorhost: %s: %s\n%s", what, value, kUsage);
  else
    std::fprintf(stderr, "doorhost: %s\n%s", what, kUsage);
  return 2;
}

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

}  // namespace

int main(int argc, char** argv) {
  bbs::HostOptions options;
  options.home = ".";
  options.charset = bbs::CharsetFromLocale();
  options.seed = static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 16);
  bool strict = false;

  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string_view opt = argv[i];
    if (opt == "--") {
      ++i;
      break;
    }
    if (opt == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (opt == "--strict") {
      strict = true;
      continue;
    }
    if (i + 1 >= argc) return UsageError("missing value for", argv[i]);
    const char* value = argv[++i];
    if (opt == "--home") {
      options.home = value;
    } else if (opt == "--users") {
      options.users = value;
    } else if (opt == "--user") {
      options.user_name = value;
    } else if (opt == "--charset") {
      if (std::strcmp(value, "cp437") == 0)
        options.charset = bbs::Charset::kCp437;
      else if (std::strcmp(value, "utf8") == 0 || std::strcmp(value, "utf-8") == 0)
        options.charset = bbs::Charset::kUtf8;
      else
        return UsageError("unknown charset", value);
    } else if (opt == "--idle") {
      if (!ParseNumber(value, options.idle_seconds) || options.idle_seconds < 0)
        return UsageError("--idle needs a number of seconds", value);
    } else if (opt == "--seed") {
      if (!ParseNumber(value, options.seed)) return UsageError("--seed needs a number", value);
    } else if (opt == "--heap") {
      if (!ParseNumber(value, options.heap_limit)) return UsageError("--heap needs a number of bytes", value);
    } else {
      return UsageError("unknown option", argv[i - 1]);
    }
  }
  if (i >= argc) return UsageError("no module given");
  if (!IsDir(options.home)) return UsageError("home directory not found", options.home.c_str());
  if (options.users.empty()) options.users = options.home;
  if (!IsDir(options.users)) return UsageError("user directory not found", options.users.c_str());

  std::string module_path = argv[i];
  if (module_path.find('/') == std::string::npos) module_path = "./" + module_path;
  void* library = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "doorhost: cannot load %s as a door module: %s\n", argv[i], dlerror());
    return 2;
  }
  auto* header = static_cast<ModuleHeaderRecord*>(dlsym(library, "ModuleHeader"));
  if (!header) {
    std::fprintf(stderr, "doorhost: %s is not a door module: it has no ModuleHeader\n", argv[i]);
    return 2;
  }
  // Every field below is read (and the tables written) through this object: it must be a whole header.
  Dl_info info{};
  void* entry = nullptr;
  const int found = dladdr1(header, &info, &entry, RTLD_DL_SYMENT);
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  if (found == 0 || !symbol || ELF64_ST_TYPE(symbol->st_info) != STT_OBJECT ||
      symbol->st_size < sizeof(ModuleHeaderRecord)) {
    std::fprintf(stderr, "doorhost: %s is not a door module: its ModuleHeader is not a whole header\n", argv[i]);
    return 2;
  }
  if (!ModuleHeaderSignatureOk(header)) {
    std::fprintf(stderr, "doorhost: %s is not a door module: its header lacks the \"PB\" mark\n", argv[i]);
    return 2;
  }
  if (header->version != kModuleVersion) {
    std::fprintf(stderr, "doorhost: %s is built for interface version %u; this host runs version %d\n",
                 argv[i], static_cast<unsigned>(header->version), kModuleVersion);
    return 2;
  }
  if (!header->hostCallTable || !header->hostDataBlock || !header->moduleEntry) {
    std::fprintf(stderr, "doorhost: %s is not a door module: its header is incomplete\n", argv[i]);
    return 2;
  }

  // The door's words: its name first, as a DOS host would pass it.
  std::vector<char*> words(argv + i, argv + argc);
  words.push_back(nullptr);

  int exit_code = 0;
  {
    bbs::Host host(options);
    host.Attach(*header);
    bbs::EnterRawMode(options.in_fd);
    if (header->startupRunner) header->startupRunner();
    const int result = header->moduleEntry(static_cast<int>(words.size() - 1), words.data());
    if (header->exitRunner) header->exitRunner();
    host.Flush();
    // The door ends with its own colours set, and a frame may have hidden the cursor: the shell after us gets
    // the terminal's defaults back.
    constexpr std::string_view kTerminalDefaults = "\x1b[0m\x1b[?25h";
    if (isatty(options.out_fd))
      [[maybe_unused]] const ssize_t n = ::write(options.out_fd, kTerminalDefaults.data(), kTerminalDefaults.size());
    bbs::RestoreTerminal();

    if (result != 0) bbs::HostLog("the module returned %d", result);
    if (!host.GoneReason().empty()) bbs::HostLog("the caller left (%s)", host.GoneReason().c_str());
    const bbs::HostReport report = host.Finish();
    if (report.blocks_kept)
      bbs::HostLog("the module kept %zu block(s), %llu bytes", report.blocks_kept,
                   static_cast<unsigned long long>(report.bytes_kept));
    for (const std::string& f : report.files_open) bbs::HostLog("the module left %s open", f.c_str());
    if (strict && (report.blocks_kept || !report.files_open.empty() || report.misuses)) exit_code = 1;
  }
  return exit_code;
}
