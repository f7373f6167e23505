// What the doorhost figures share: reading a file whole, counting a text, and the processor time of a process
// and its children, from /proc.
#pragma once
#include <sys/types.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace figures {

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Processor seconds of a process so far, to the nanosecond (the time it has run, from the scheduler).
inline double CpuSeconds(pid_t pid) {
  return std::atof(Slurp("/proc/" + std::to_string(pid) + "/schedstat").c_str()) / 1e9;
}

inline std::vector<pid_t> Children(pid_t pid) {
  std::istringstream in(Slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> pids;
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

// The port a server on 127.0.0.1 port 0 took for its telnet (or web) callers, from its log (0 when it has not
// said within 10 s).
inline int ListeningPort(const std::filesystem::path& log, bool web = false) {
  const std::regex listening(web ? R"(web callers on http://127\.0\.0\.1:(\d+))" : R"(telnet callers on 127\.0\.0\.1:(\d+))");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (; std::chrono::steady_clock::now() < until; usleep(20000)) {
    std::smatch m;
    const std::string text = Slurp(log);
    if (std::regex_search(text, m, listening)) return std::stoi(m[1]);
  }
  return 0;
}

}  // namespace figures
