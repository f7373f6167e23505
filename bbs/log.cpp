#include "bbs/log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bbs {

void HostLog(const char* format, ...) {
  char line[600] = "doorhost: ";
  const size_t prefix = std::strlen(line);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + prefix, sizeof line - prefix - 2, format, args);
  va_end(args);
  // the terminal may be in raw mode, where a line feed alone does not return the carriage
  std::strcat(line, isatty(2) ? "\r\n" : "\n");
  [[maybe_unused]] ssize_t n = ::write(2, line, std::strlen(line));
}

}  // namespace bbs
