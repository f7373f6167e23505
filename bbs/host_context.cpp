#include "bbs/host_context.h"

#include <cstring>
#include <vector>

#include "bbs/log.h"

HostContext::HostContext(const bbs::HostOptions& o, bbs::Line& line)
    : options(o),
      caller(line, bbs::CallerLimits{o.bps, o.idle_seconds, o.send_timeout_seconds, o.time_limit_seconds}),
      dos(bbs::DoorFiles(o)),
      random_state(o.seed),
      local_keys(o.local_keyboard) {}

namespace bbs {

DosFileSystem DoorFiles(const HostOptions& o) {
  std::vector<DosMount> m{{kDosHomeDir, o.home}};
  if (UsersApart(o)) m.push_back({kDosUsersDir, o.users});
  return DosFileSystem(std::move(m), kDosHomeDir);
}

void Misuse(HostContext* c, const char* what) {
  ++c->misuses;
  HostLog("the module %s", what);
}

std::optional<size_t> RoomInBlock(HostContext* c, const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  auto it = c->blocks.upper_bound(at);
  if (it == c->blocks.begin()) return std::nullopt;
  --it;
  if (at >= it->first + it->second) return std::nullopt;
  return it->first + it->second - at;
}

void StoreText(HostContext* c, char* destination, std::string_view text, const char* service) {
  if (auto room = RoomInBlock(c, destination); room && text.size() + 1 > *room) {
    text = text.substr(0, *room - 1);
    ++c->misuses;
    HostLog("%s: the text does not fit the module's block; cut to %zu bytes", service, text.size());
  }
  std::memmove(destination, text.data(), text.size());
  destination[text.size()] = '\0';
}

HostFile* KnownFile(HostContext* c, HostFile* f) {
  if (c->files.count(f)) return f;
  Misuse(c, "used a file handle it was not given");
  return nullptr;
}

void Refused(HostContext* c, const char* dos_path, const std::string& why) {
  HostLog("no file %s for the door: %s", LogText(dos_path).c_str(), why.c_str());
  constexpr size_t kMostWatched = 16;
  for (const std::string& r : c->refused)
    if (r == dos_path) return;
  if (c->refused.size() >= kMostWatched) return;
  c->refused.push_back(dos_path);
  std::string shown;
  AppendForTerminal(shown, dos_path, Charset::kUtf8);
  c->caller.WatchScreensFor(shown);
}

}  // namespace bbs
