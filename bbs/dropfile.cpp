#include "bbs/dropfile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/dos_names.h"

namespace bbs {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDropFileName = "DOOR32.SYS";
constexpr size_t kLinesRead = 10;
constexpr std::streamsize kLargest = 65536;  // a drop file is a few hundred bytes

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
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

  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty() && lines.size() < kLinesRead;) {
    const size_t end = rest.find('\n');
    lines.push_back(Trim(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (lines.size() < kLinesRead) {
    error = "the drop file " + file->string() + " has " + std::to_string(lines.size()) +
            " line(s); a DOOR32.SYS has 11, and doorhost reads the first 10";
    return std::nullopt;
  }
  auto number = [&](size_t line, const char* what, int& out) {
    const std::string_view field = lines[line - 1];
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    if (ec == std::errc() && end == field.data() + field.size() && !field.empty()) return true;
    error = "the drop file " + file->string() + ", line " + std::to_string(line) + ": " + what + " is not a number: \"" +
            std::string(field) + "\"";
    return false;
  };
  DropFile d;
  if (!number(1, "the comm type", d.comm_type) || !number(2, "the comm handle", d.handle) ||
      !number(9, "the minutes left", d.minutes_left) || !number(10, "the emulation", d.emulation))
    return std::nullopt;
  d.real_name = lines[5];
  d.alias = lines[6];
  return d;
}

}  // namespace bbs
