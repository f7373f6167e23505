// Where the host's reports go, one line each.
#pragma once

namespace bbs {

void HostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bbs
