// Builds expected call sequences for the recording host.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "recording_host.h"

struct Seq {
  std::vector<std::string> v;
  Seq& operator<<(const std::string& s) {
    v.push_back(s);
    return *this;
  }
  Seq& operator<<(const Seq& s) {
    v.insert(v.end(), s.v.begin(), s.v.end());
    return *this;
  }
  Seq& Times(const std::string& s, int n) {
    for (int i = 0; i < n; ++i) v.push_back(s);
    return *this;
  }
  Seq& Cursor(int column, int row) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
    return *this << Format("\x1b[%d;%dH", text) << PrintS(text);
  }
};

inline std::string Fg(int c) {
  static const char* const t[16] = {"\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
                                    "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
  return Print(t[c]);
}
inline std::string BgBlack() { return Print("\x1b[40m"); }
inline std::string Clear() { return Print("\x1b[40m\x1b[2J"); }

inline Seq Allocs() { return Seq().Times("HostAlloc(255)", 200); }
inline Seq EndSteps(int frees = 200) { return Seq().Times("HostFree()", frees) << Fg(7) << BgBlack() << Clear(); }
