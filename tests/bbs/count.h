// How often a text occurs in another (overlapping occurrences too).
#pragma once
#include <string>

namespace doortest {

inline size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace doortest
