// What every sysop's log must be, whatever a caller or a file sent: dated lines of printable text.
#pragma once
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace doortest {

// The lines of the log that are not one dated line of printable text (UTF-8 allowed); empty when all are.
inline std::vector<std::string> UnprintableLines(const std::string& log) {
  static const std::regex dated(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d doorhost\[\d+\]: .*)");
  std::vector<std::string> bad;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool printable = std::regex_match(line, dated);
    for (const char c : line) printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (!printable) bad.push_back(line);
  }
  return bad;
}

}  // namespace doortest
