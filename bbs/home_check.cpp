#include "bbs/home_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/ansifile.h"
#include "bbs/charset.h"
#include "bbs/dosfile.h"
#include "bbs/host.h"
#include "bbs/host_context.h"
#include "bbs/loader.h"
#include "bbs/options.h"
#include "bbs/services/services.h"
#include "bbs/users_base.h"
#include "common/ascii.h"
#include "common/project.h"

namespace bbs {

namespace {

namespace fs = std::filesystem;

const char* const kCheckUsage =
    "usage: doorhost check [OPTIONS] [--] MODULE [WORDS...]\n"
    "Says what a caller of \"doorhost [OPTIONS] MODULE [WORDS...]\" would meet, before any caller does: the\n"
    "module, and for klavo's words the row, the backdrop and each ENTERS\\ENTERn.ANS with its first line;\n"
    "the users base and its index. Exit code 0 when a caller would meet no problem, 1 when one would.\n";

// klavo as it reads its words and its animation files: the screen's last row and column its cursor moves
// reach, the lines it keeps and how long each may be, and the pause field's range.
constexpr int kLastRow = 24, kLastColumn = 79;
constexpr size_t kMostLines = 199, kLongestLine = 254;
constexpr int kMostFrames = 198, kMostPause = 4095, kLongestPause = 30;  // pause in 10 ms
// More than this is no animation: the door reads at most its first lines.
constexpr uintmax_t kLargestAnimation = 1u << 20;

class Findings {
 public:
  void Ok(const std::string& text) { std::printf("ok       %s\n", text.c_str()); }
  void Problem(const std::string& text) {
    ++problems_;
    std::printf("PROBLEM  %s\n", text.c_str());
  }
  int problems() const { return problems_; }

 private:
  int problems_ = 0;
};

int Number(const std::string& text) { return ParseInt(nullptr, text.c_str()); }

// An animation file's lines as the door stores them: text mode, a last line without its end with the byte
// 0xFF on it, at most kMostLines. Why it stops early, else "".
std::string ReadLines(DosFile& file, std::vector<std::string>& lines) {
  std::string line;
  bool ended = true;
  for (int c; lines.size() < kMostLines && (c = file.ReadChar()) >= 0;) {
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      ended = true;
      continue;
    }
    ended = false;
    line += static_cast<char>(c);
    if (line.size() > kLongestLine)
      return "line " + std::to_string(lines.size() + 1) + " is longer than " + std::to_string(kLongestLine) +
             " characters: the door takes the rest of it for the next line";
  }
  if (!ended) lines.push_back(line + '\xff');
  return "";
}

// An animation file that opened: what the door makes of it, its header above all.
void CheckAnimation(Findings& findings, OpenedFile opened, const std::string& path) {
  struct stat st {};
  fstat(opened.fd.get(), &st);
  const auto size = static_cast<uintmax_t>(st.st_size);
  if (size > kLargestAnimation) {
    findings.Problem(path + ": " + std::to_string(size) + " bytes, far more than an animation the door plays (at most " +
                     std::to_string(kMostLines) + " lines of " + std::to_string(kLongestLine) + " characters)");
    return;
  }
  const std::unique_ptr<DosFile> file = DosFile::Open(std::move(opened.fd), "r");
  if (!file) {
    findings.Problem(path + ": " + Describe(OpenFailure::kUnreadable));
    return;
  }
  std::vector<std::string> lines;
  if (const std::string why = ReadLines(*file, lines); !why.empty()) {
    findings.Problem(path + ": " + why);
    return;
  }
  const std::string header = lines.empty() ? "" : lines[0];
  const auto Line = [&](int n) { return n >= 1 && n <= static_cast<int>(lines.size()) ? lines[n - 1] : ""; };
  std::vector<std::string> problems;

  const int count = Number(header);
  if (count < 1) problems.push_back("its frame count is " + std::to_string(count) + ": the door shows line 2 alone");
  if (count > kMostFrames)
    problems.push_back("its frame count " + std::to_string(count) + " is more than the " + std::to_string(kMostFrames) +
                       " the door holds");
  int last = std::clamp(count, -1, kMostFrames) + 1;
  if (Line(last).size() < 2) --last;  // a last frame line that is empty or one character is not played
  const int frames = last > 2 ? last - 1 : 1;
  if (static_cast<int>(lines.size()) < std::max(last, 2))
    problems.push_back("it has " + std::to_string(lines.empty() ? 0 : lines.size() - 1) + " frame line(s) for " +
                       std::to_string(frames) + " frame(s): each missing one shows as an empty row");

  bool ping_pong = false;
  int pause = 20, column = 0;
  const size_t p1 = header.find(' ');
  if (p1 != std::string::npos) {
    const char mode = p1 + 1 < header.size() ? ascii::Upper(header[p1 + 1]) : ' ';
    ping_pong = mode == 'Y';
    if (mode != 'Y' && mode != 'N' && mode != ' ')
      problems.push_back(std::string("its mode '") + header[p1 + 1] + "' is neither Y nor N: the door plays it cyclic");
    const size_t p2 = header.find(' ', p1 + 1);
    if (p2 != std::string::npos) {
      const int k = Number(header.substr(p2 + 1));
      if (k < 0 || k > kMostPause)
        problems.push_back("its pause " + std::to_string(k) + " is outside 0 to " + std::to_string(kMostPause));
      pause = std::clamp(8 * k, 0, kLongestPause);
      const size_t p3 = header.find(' ', p2 + 1);
      if (p3 != std::string::npos) {
        // the door reads the fourth field with " 123" behind it: an empty one is column 123
        column = Number(header.substr(p3 + 1) + " 123");
        if (column < 0 || column > kLastColumn)
          problems.push_back("its column " + std::to_string(column) + " is off the screen (0 to " +
                             std::to_string(kLastColumn) + "): each frame lands wherever the cursor stands");
      }
    }
  }
  for (const std::string& p : problems) findings.Problem(path + ": " + p);
  if (!problems.empty()) return;
  const std::string play = frames == 1 ? "a still frame" :
                           std::to_string(frames) + " frames, " + (ping_pong ? "ping-pong" : "cyclic") + ", " +
                               std::to_string(pause * 10) + " ms pauses";
  findings.Ok(path + ": " + play + ", at column " + std::to_string(column));
}

void CheckKlavo(Findings& findings, const HostOptions& options, const std::vector<std::string>& words) {
  if (words.empty()) {
    findings.Problem("the door has no words: it shows its usage screen and ends");
    return;
  }
  int row = Number(words[0]);
  if (row == 0) row = kLastRow;
  if (row < 1 || row > kLastRow)
    findings.Problem("the row " + std::to_string(row) + " is off the screen (1 to " + std::to_string(kLastRow) +
                     "): the animation lands wherever the backdrop left the cursor");
  else
    findings.Ok("the animation on row " + std::to_string(row));

  const DosFileSystem dos = DoorFiles(options);
  if (words.size() < 3) {
    findings.Problem("no backdrop is named (the door's third word)");
  } else {
    const ShownFile backdrop = FindShownFile(dos, words[2]);
    struct stat st {};
    const bool sized = backdrop.opened.fd && fstat(backdrop.opened.fd.get(), &st) == 0;
    const std::string name = "the backdrop " + SysopText(words[2]);
    if (!backdrop.opened.fd)
      findings.Problem(name + ": " + Describe(backdrop.opened.failure));
    else if (sized && static_cast<uint64_t>(st.st_size) > kMostDoorFileBytes)
      findings.Problem(name + ": " + std::to_string(st.st_size) + " bytes, too large to show");
    else
      findings.Ok(name + ": " + std::string(kDosHomeDir) + "\\" + SysopText(backdrop.dos_name) + ", " +
                  std::to_string(st.st_size) + " bytes");
  }

  const int files = words.size() < 2 ? 0 : Number(words[1]);
  if (files < 1) {
    findings.Problem("the door's second word gives " + std::to_string(files) + " animation files: it shows none");
    return;
  }
  findings.Ok(std::to_string(files) + " animation file(s), one chosen for each caller");
  // files that do not open, one line for each run of them that fail alike
  const auto Name = [](int k) { return std::string(kDosHomeDir) + "\\ENTERS\\ENTER" + std::to_string(k) + ".ANS"; };
  int run_start = 0;
  OpenFailure run_failure = OpenFailure::kNone;
  const auto EndRun = [&](int k) {
    if (run_start == 0) return;
    const std::string to = k - 1 > run_start ? " to ENTER" + std::to_string(k - 1) + ".ANS" : "";
    findings.Problem(Name(run_start) + to + ": " + Describe(run_failure));
    run_start = 0;
  };
  for (int k = 1; k <= files; ++k) {
    OpenedFile opened = dos.Open(Name(k));
    if (!opened.fd && run_start != 0 && opened.failure == run_failure) continue;
    EndRun(k);
    if (opened.fd) {
      CheckAnimation(findings, std::move(opened), Name(k));
    } else {
      run_start = k;
      run_failure = opened.failure;
    }
  }
  EndRun(files + 1);
}

void CheckUsersBase(Findings& findings, const HostOptions& options) {
  const fs::path& dir = UsersDir(options);
  std::string error;
  const std::optional<UsersBase> base = LoadUsersBase(dir, error);
  if (!base) {
    findings.Problem("the users base in " + dir.string() + ": " + error);
  } else if (!base->records_file && !base->index_file) {
    findings.Ok("no users base in " + dir.string() + ": each caller gets a fresh record");
  } else {
    const std::vector<std::string> problems = IndexProblems(*base);
    for (const std::string& p : problems) findings.Problem("the users base in " + dir.string() + ": " + p);
    if (problems.empty())
      findings.Ok("the users base in " + dir.string() + ": " + std::to_string(base->records.size()) +
                  " record(s); the index agrees with them");
  }
}

}  // namespace

int RunHomeCheck(int argc, const char* const* argv) {
  std::vector<const char*> args{"doorhost"};
  args.insert(args.end(), argv, argv + argc);
  args.push_back(nullptr);
  const ParsedCommandLine parsed = ParseCommandLine(argc + 1, args.data(), Dirs::kMayBeMissing);
  if (parsed.kind == ParsedCommandLine::kHelp) {
    std::fputs(kCheckUsage, stdout);
    return 0;
  }
  if (parsed.kind == ParsedCommandLine::kVersion) {
    std::printf("doorhost %s\n", VORTAXIS_VERSION);
    return 0;
  }
  if (parsed.kind == ParsedCommandLine::kError) {
    std::fprintf(stderr, "doorhost check: %s\n%s", parsed.error.c_str(), kCheckUsage);
    return 2;
  }
  const CommandLine& command = parsed.line;
  const HostOptions& options = command.host;
  Findings findings;
  std::error_code ec;
  const bool home = fs::is_directory(options.home, ec);
  if (home)
    findings.Ok("the home " + options.home.string() + ", which the door sees as " + kDosHomeDir + "\\");
  else
    findings.Problem("the home " + options.home.string() + " is not a directory");

  const ModuleLoad load = LoadModule(command.module);
  if (load.module)
    findings.Ok("the module " + command.module +
                (load.module->file() == command.module ? "" : " (" + load.module->file() + ")") +
                ": a door module of interface version " + std::to_string(kModuleVersion));
  else
    findings.Problem(load.error);
  const std::string stem = fs::path(load.module ? load.module->file() : command.module).stem().string();
  if (load.module && home) {
    if (ascii::EqualNoCase(stem, "klavo"))
      CheckKlavo(findings, options, command.words);
    else
      findings.Ok("the words of " + command.module + " are not a door's this check knows: the home and users base alone");
  }
  CheckUsersBase(findings, options);

  if (findings.problems() == 0) {
    std::printf("doorhost check: a caller would meet no problem\n");
    return 0;
  }
  std::printf("doorhost check: %d problem(s) a caller would meet\n", findings.problems());
  return 1;
}

}  // namespace bbs
