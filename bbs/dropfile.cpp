#include "bbs/dropfile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bbs/log.h"
#include "common/dos_names.h"

namespace bbs {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDropFileName = "DOOR32.SYS";
constexpr size_t kLinesRead = 10;
constexpr std::streamsize kLargest = 65536;  // a drop file is a few hundred bytes

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The first lines of text, each ended by CR LF, LF or CR alone (as BBSes of every platform write them).
std::vector<std::string_view> Lines(std::string_view text, size_t most) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < most) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(Trim(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
  }
  return lines;
}

// The file the sysop named, found without regard to case.
std::optional<fs::path> Locate(const fs::path& path) {
  std::error_code ec;
  fs::path dir = path.parent_path(), name = path.filename();
  if (fs::is_directory(path, ec)) {
    dir = path;
    name = kDropFileName;
  }
  if (dir.empty()) dir = ".";
  if (fs::is_regular_file(dir / name, ec)) return dir / name;
  if (auto found = dosname::FindEntryNoCase(dir, name.string()); found && fs::is_regular_file(*found, ec)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<DropFile> ReadDropFile(const fs::path& path, std::string& error) {
  const auto file = Locate(path);
  if (!file) {
    error = "no drop file " + path.string();
    return std::nullopt;
  }
  std::ifstream in(*file, std::ios::binary);
  std::string text(kLargest, '\0');
  in.read(text.data(), kLargest);
  if (in.bad() || (!in && !in.eof())) {
    error = "cannot read the drop file " + file->string();
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(in.gcount()));

  // a file that starts with UTF-8's mark holds its names in UTF-8
  const bool utf8 = text.starts_with(kUtf8Mark);
  const std::vector<std::string_view> lines = Lines(std::string_view(text).substr(utf8 ? kUtf8Mark.size() : 0), kLinesRead);
  if (lines.size() < kLinesRead) {
    error = "the drop file " + file->string() + " has " + std::to_string(lines.size()) +
            " line(s); a DOOR32.SYS has 11, and doorhost reads the first 10";
    return std::nullopt;
  }
  // (a file that is no drop file at all gets its own lines quoted here: printable, and cut)
  auto number = [&](size_t line, const char* what, auto& out) {
    using Number = std::remove_reference_t<decltype(out)>;
    const std::string_view field = lines[line - 1];
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    if (ec == std::errc() && end == field.data() + field.size() && !field.empty()) return true;
    error = "the drop file " + file->string() + ", line " + std::to_string(line) + ": " + what;
    if (ec == std::errc::result_out_of_range && end == field.data() + field.size())
      error += " " + std::string(field) + " is out of range (" + std::to_string(std::numeric_limits<Number>::min()) +
               " to " + std::to_string(std::numeric_limits<Number>::max()) + ")";
    else
      error += " is not a number: \"" + LogText(field) + "\"";
    return false;
  };
  DropFile d;
  if (!number(1, "the comm type", d.comm_type) || !number(2, "the comm handle", d.handle) ||
      !number(9, "the minutes left", d.minutes_left) || !number(10, "the emulation", d.emulation))
    return std::nullopt;
  // a name ends at its first NUL, as the record it goes into keeps it
  for (auto [field, line] : {std::pair{&d.real_name, lines[5]}, std::pair{&d.alias, lines[6]}}) {
    line = Trim(line.substr(0, line.find('\0')));
    *field = utf8 ? Cp437FromTerminal(line, Charset::kUtf8, '?').value_or("") : std::string(line);
  }
  if (d.real_name.empty() && d.alias.empty()) {
    error = "the drop file " + file->string() + " names no caller: line 6 (the real name) and line 7 (the alias) are empty";
    return std::nullopt;
  }
  return d;
}

}  // namespace bbs
