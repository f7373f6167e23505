#include <cerrno>
#include <string>
#include <unistd.h>

#include "bbs/ansifile.h"
#include "bbs/log.h"
#include "bbs/services/services.h"

namespace bbs {

namespace {

// The whole of a file into bytes; false when it holds more than most bytes (or cannot be read).
bool ReadWhole(int fd, uintmax_t most, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (bytes.size() + static_cast<size_t>(n) > most) return false;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Shows an ANSI or text file, the one its name stands for (FindShownFile).
bool ShowFile(HostContext* c, const char* name) {
  if (!name || !*name) return false;
  const ShownFile found = FindShownFile(c->dos, name);
  if (!found.opened.fd) {
    HostLog("the file %s to show: %s", LogText(name).c_str(), Describe(found.opened.failure));
    return false;
  }
  std::string bytes;
  if (!ReadWhole(found.opened.fd.get(), kMostDoorFileBytes, bytes)) {
    HostLog("the file %s to show is too large or unreadable", LogText(found.dos_name).c_str());
    return false;
  }
  c->caller.Write(ShownPart(bytes));
  c->caller.Flush();
  return true;
}

}  // namespace

int16_t MenuFunction(HostContext* c, int16_t function, const char* data) {
  switch (function) {
    case kMenuSetSwitch:
      c->menu_switch = data ? data : "";
      return 0;
    case kMenuShowAnsi:
      return ShowFile(c, data) ? 1 : 0;
    default:
      HostLog("menu function %d is not provided", function);
      return 0;
  }
}

// A show of a file (HostShowFile, menu function 39) is framed by these two. The host checks only that they
// pair up: an end without a begin is a misuse, and a show still open when the module returns is reported.
void BeginShow(HostContext* c) { ++c->show_depth; }

void EndShow(HostContext* c) {
  if (c->show_depth == 0) {
    Misuse(c, "ended a show it never began");
    return;
  }
  --c->show_depth;
}

// The second text (the module passes an empty one) changes nothing here.
int16_t ShowFileService(HostContext* c, const char* name, const char*) { return ShowFile(c, name) ? 1 : 0; }

}  // namespace bbs
