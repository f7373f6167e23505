// Letter case in ASCII alone: a-z and A-Z change, every other byte (those above 127 included) stays as it
// is, whatever the locale.
#pragma once
#include <string>
#include <string_view>

namespace ascii {

constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// a and b are the same without regard to case.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}
// A null text is an empty one (getenv's "not set").
inline std::string Lower(const char* text) { return text ? Lower(std::string_view(text)) : std::string(); }

}  // namespace ascii
