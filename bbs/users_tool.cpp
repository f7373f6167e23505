#include "bbs/users_tool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/charset.h"
#include "bbs/users_base.h"

namespace bbs {

const char* const kUsersUsage =
    "usage: doorhost users add NAME [--alias ALIAS] [--flags HEX] [--attributes HEX] [--users DIR]\n"
    "       doorhost users list|check|reindex|repair [--users DIR]\n"
    "The users base in DIR (default: the current directory): USERS.BBS and its index USERSIDX.BBS.\n"
    "  add      appends a user (name and alias at most 35 characters each; flags default 0, attributes\n"
    "           default 2, ANSI); refused when the name or alias is already a user's; makes DIR if need be\n"
    "  list     shows every record: index, name, alias, flags, attributes\n"
    "  check    says whether USERSIDX.BBS agrees with USERS.BBS (exit code 1 when it does not, or when\n"
    "           USERS.BBS ends in a record cut short)\n"
    "  reindex  rebuilds USERSIDX.BBS from USERS.BBS\n"
    "  repair   keeps the whole records of a USERS.BBS that ends in a record cut short, and rebuilds the index\n"
    "  -h, --help  this text\n"
    "  --       ends the options: every word after it is a word, so that a NAME may start with a dash\n"
    "Both files are replaced whole: a failure leaves the old ones as they were.\n";

namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0, kBaseTrouble = 1, kRefused = 2;
constexpr size_t kProblemsShown = 20;

struct ToolLine {
  bool help = false;
  std::string command;
  std::vector<std::string> words;  // after the command
  fs::path dir = ".";
  std::optional<std::string> alias;
  uint32_t flags = 0, attributes = kUserAnsi;
};

int Say(int code, const std::string& message) {
  std::fprintf(stderr, "doorhost users: %s\n", message.c_str());
  return code;
}

// 1 to 8 hex digits, "0x" allowed before them.
bool ParseHex(std::string_view text, uint32_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// The words after "users"; the problem, or nothing when they make a command line.
// Options start with a dash ("-" alone is a word); after "--" every word is a word, so a name may start
// with a dash.
std::optional<std::string> Parse(int argc, const char* const* argv, ToolLine& line) {
  bool options_done = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (!options_done && word == "--") {
      options_done = true;
      continue;
    }
    if (options_done || word.size() < 2 || word[0] != '-') {
      if (line.command.empty())
        line.command = word;
      else
        line.words.emplace_back(word);
      continue;
    }
    if (word == "-h" || word == "--help") {
      line.help = true;
      return std::nullopt;
    }
    if (word != "--users" && word != "--alias" && word != "--flags" && word != "--attributes")
      return "unknown option " + std::string(word);
    if (i + 1 >= argc) return "missing value for " + std::string(word);
    const char* value = argv[++i];
    if (word == "--users") {
      line.dir = value;
    } else if (word == "--alias") {
      line.alias = value;
    } else if (word == "--flags") {
      if (!ParseHex(value, line.flags)) return "--flags needs 1 to 8 hex digits: " + std::string(value);
    } else {
      if (!ParseHex(value, line.attributes)) return "--attributes needs 1 to 8 hex digits: " + std::string(value);
    }
  }
  if (line.command.empty()) return "no command given";
  const bool add = line.command == "add";
  if (!add && line.command != "list" && line.command != "check" && line.command != "reindex" &&
      line.command != "repair")
    return "unknown command " + line.command;
  if (add && line.words.size() != 1) return "add takes one NAME (quote a name with blanks)";
  if (!add && !line.words.empty()) return line.command + " takes no words: " + line.words[0];
  return std::nullopt;
}

// A name or alias as the record holds it (code page 437), or the reason it cannot be one.
std::optional<std::string> RecordName(const char* what, const std::string& typed, std::string& problem) {
  auto bytes = Cp437FromSysop(typed);
  if (!bytes) {
    problem = std::string(what) + " \"" + typed + "\" has a character code page 437 does not have";
    return std::nullopt;
  }
  for (char c : *bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      problem = std::string(what) + " \"" + typed + "\" holds a control character";
      return std::nullopt;
    }
  }
  if (!bytes->empty() && (bytes->front() == ' ' || bytes->back() == ' ')) {
    // nobody types a name that way at a BBS's login, so no lookup would find it
    problem = std::string(what) + " \"" + typed + "\" " +
              (bytes->find_first_not_of(' ') == std::string::npos ? "is all blanks" : "starts or ends with a blank");
    return std::nullopt;
  }
  if (bytes->size() > kUserNameSize - 1) {
    problem = std::string(what) + " \"" + typed + "\" is " + std::to_string(bytes->size()) + " characters; a record holds " +
              std::to_string(kUserNameSize - 1);
    return std::nullopt;
  }
  return bytes;
}

// Holds the user directory against a second change at the same time, for as long as it lives.
class DirLock {
 public:
  explicit DirLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
      problem_ = "cannot open " + dir.string() + ": " + std::strerror(errno);
    } else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      problem_ = errno == EWOULDBLOCK ? "another users command is changing " + dir.string() + "; try again"
                                      : "cannot lock " + dir.string() + ": " + std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~DirLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::string& problem() const { return problem_; }

 private:
  int fd_;
  std::string problem_;
};

std::string Quoted(std::string_view text) { return "\"" + SysopText(text) + "\""; }

// Why a new name or alias would make a lookup ambiguous: it (or its checksum) is already a user's.
std::optional<std::string> Clash(const std::vector<UserRecord>& records, const std::string& text) {
  const uint32_t crc = NameCrc(text);
  for (size_t k = 0; k < records.size(); ++k) {
    if (GetLong(records[k], kUserAttributesOffset) & kUserDeleted) continue;
    for (const size_t offset : {kUserNameOffset, kUserAliasOffset}) {
      const std::string_view other = RecordText(records[k], offset);
      if (other.empty() || NameCrc(other) != crc) continue;
      const char* field = offset == kUserNameOffset ? "name" : "alias";
      return Quoted(text) + (SameName(other, text) ? " is already the " : " has the same checksum as the ") + field + " " +
             Quoted(other) + " of record " + std::to_string(k);
    }
  }
  return std::nullopt;
}

// Why a change is not made to a base whose USERS.BBS ends in a record cut short; empty when it does not.
std::string TornRefusal(const UsersBase& base, const char* what) {
  const std::string torn = TornTailText(base);
  return torn.empty() ? torn : torn + "; " + what + " (\"doorhost users repair\" keeps the whole records)";
}

std::string DamageReport(const std::vector<std::string>& problems) {
  std::string text = problems.front();
  if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more)";
  return text;
}

int Add(const ToolLine& line) {
  std::string problem;
  const auto name = RecordName("the name", line.words[0], problem);
  if (!name) return Say(kRefused, problem);
  if (name->empty()) return Say(kRefused, "the name is empty");
  std::string alias;
  if (line.alias) {
    const auto a = RecordName("the alias", *line.alias, problem);
    if (!a) return Say(kRefused, problem);
    alias = *a;
  }
  // the first user makes the user directory, with the sysop's umask
  std::error_code ec;
  if (!fs::exists(line.dir, ec) && !fs::create_directories(line.dir, ec) && ec)
    return Say(kBaseTrouble, "cannot make the user directory " + line.dir.string() + ": " + ec.message());
  if (!fs::is_directory(line.dir, ec)) return Say(kRefused, "user directory not found: " + line.dir.string());

  DirLock lock(line.dir);
  if (!lock.held()) return Say(kBaseTrouble, lock.problem());
  std::string error;
  auto base = LoadUsersBase(line.dir, error);
  if (!base) return Say(kBaseTrouble, error);
  if (const std::string torn = TornRefusal(*base, "nothing added"); !torn.empty()) return Say(kBaseTrouble, torn);
  if (const auto problems = IndexProblems(*base); !problems.empty())
    return Say(kBaseTrouble, "the index does not agree with the records: " + DamageReport(problems) +
                                 "; nothing added (\"doorhost users check\" lists all, \"doorhost users reindex\" rebuilds it)");
  for (const std::string& text : {*name, alias})
    if (!text.empty())
      if (auto clash = Clash(base->records, text)) return Say(kRefused, *clash + "; nothing added");

  UserRecord record = NewUserRecord(*name);
  PutText(record, kUserAliasOffset, alias);
  PutLong(record, kUserFlagsOffset, line.flags);
  PutLong(record, kUserAttributesOffset, line.attributes);
  base->records.push_back(record);
  if (error = WriteUsersBase(line.dir, base->records); !error.empty()) return Say(kBaseTrouble, error + "; nothing added");
  std::printf("added %s as record %zu\n", Quoted(*name).c_str(), base->records.size() - 1);
  return kDone;
}

int List(const ToolLine& line) {
  std::string error;
  const auto base = LoadUsersBase(line.dir, error);
  if (!base) return Say(kBaseTrouble, error);
  std::printf("%-6s %-35s %-35s %-8s %s\n", "RECORD", "NAME", "ALIAS", "FLAGS", "ATTRIBUTES");
  for (size_t k = 0; k < base->records.size(); ++k) std::printf("%s\n", ListLine(k, base->records[k]).c_str());
  if (const std::string torn = TornTailText(*base); !torn.empty())
    return Say(kBaseTrouble, torn + " (\"doorhost users repair\" keeps the whole records)");
  return kDone;
}

int Check(const ToolLine& line) {
  std::string error;
  const auto base = LoadUsersBase(line.dir, error);
  if (!base) return Say(kBaseTrouble, error);
  const std::string torn = TornTailText(*base);
  const auto problems = IndexProblems(*base);
  if (problems.empty() && torn.empty()) {
    std::printf("%zu record(s); the index agrees with them\n", base->records.size());
    return kDone;
  }
  if (!torn.empty()) std::printf("%s\n", torn.c_str());
  if (!problems.empty()) {
    std::printf("the index does not agree with the %zu record(s):\n", base->records.size());
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i) std::printf("  %s\n", problems[i].c_str());
    if (problems.size() > kProblemsShown) std::printf("  ... and %zu more\n", problems.size() - kProblemsShown);
  }
  std::printf(torn.empty() ? "\"doorhost users reindex\" rebuilds it from the records\n"
                           : "\"doorhost users repair\" keeps the whole records and rebuilds the index\n");
  return kBaseTrouble;
}

// reindex rebuilds the index of whole records; repair also drops a torn tail of USERS.BBS.
int Rewrite(const ToolLine& line, bool repair) {
  DirLock lock(line.dir);
  if (!lock.held()) return Say(kBaseTrouble, lock.problem());
  std::string error;
  const auto base = LoadUsersBase(line.dir, error);
  if (!base) return Say(kBaseTrouble, error);
  if (!repair)
    if (const std::string torn = TornRefusal(*base, "the index is not rebuilt"); !torn.empty())
      return Say(kBaseTrouble, torn);
  if (error = WriteUsersBase(line.dir, base->records); !error.empty()) return Say(kBaseTrouble, error);
  if (repair && base->torn_tail > 0)
    std::printf("kept the %zu whole record(s) and dropped the %zu byte(s) after them; the index was rebuilt\n",
                base->records.size(), base->torn_tail);
  else
    std::printf("the index was rebuilt for %zu record(s)\n", base->records.size());
  return kDone;
}

}  // namespace

std::string ListLine(size_t k, const UserRecord& r) {
  // padded as code page 437 bytes, one column each, before they become this terminal's text (a damaged
  // record's field may fill all of its 36 bytes)
  auto column = [&](size_t offset) {
    const std::string_view text = RecordText(r, offset);
    return SysopText(text) + std::string(kUserNameSize - 1 - std::min(text.size(), kUserNameSize - 1), ' ');
  };
  const uint32_t attributes = GetLong(r, kUserAttributesOffset);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%08X %08X%s", GetLong(r, kUserFlagsOffset), attributes,
                attributes & kUserDeleted ? " deleted" : "");
  char record[24];
  std::snprintf(record, sizeof record, "%-6zu", k);
  return std::string(record) + " " + column(kUserNameOffset) + " " + column(kUserAliasOffset) + " " + numbers;
}

int RunUsersTool(int argc, const char* const* argv) {
  ToolLine line;
  if (const auto problem = Parse(argc, argv, line)) {
    std::fprintf(stderr, "doorhost users: %s\n%s", problem->c_str(), kUsersUsage);
    return kRefused;
  }
  if (line.help) {
    std::fputs(kUsersUsage, stdout);
    return kDone;
  }
  if (line.command == "add") return Add(line);
  std::error_code ec;
  if (!fs::is_directory(line.dir, ec)) return Say(kRefused, "user directory not found: " + line.dir.string());
  if (line.command == "list") return List(line);
  if (line.command == "check") return Check(line);
  return Rewrite(line, line.command == "repair");
}

}  // namespace bbs
