#include "bbs/host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bbs/call_table.h"
#include "bbs/host_context.h"
#include "bbs/user_names.h"
#include "bbs/userfile.h"

namespace fs = std::filesystem;

namespace bbs {

namespace {

// A module builds "<directory>\\usersidx.bbs" in 100 bytes, so the user directory it finds in the settings may
// be 86 characters long. It is one of the host's own DOS names, whatever directory the sysop gave.
constexpr size_t kUserDirMost = 86;
static_assert(std::string_view(kDosUsersDir).size() <= kUserDirMost &&
              std::string_view(kDosHomeDir).size() <= kUserDirMost);

// The record of the caller the door runs for: a guest's fresh one, the users base's record of the name (or
// the alias), or a fresh one for a name it does not hold; the names the BBS gave for the call stand.
UserRecord CallersRecord(const HostOptions& options) {
  UserRecord record;
  std::optional<FoundUser> found;
  if (!options.guest) {
    found = FindUserRecord(UsersDir(options), options.user_name);
    if (!found && !options.user_alias.empty()) found = FindUserRecord(UsersDir(options), options.user_alias);
  }
  if (options.guest) {
    // a caller nobody named never gets a user's record, nor its flags
    record = NewUserRecord(kGuestName);
    HostLog("the door runs for a guest: a fresh record named %s, without flags", kGuestName);
  } else if (found) {
    record = found->record;
    HostLog("the door runs for %s: record %lld of the users base", SysopText(RecordText(found->record, kUserNameOffset)).c_str(),
            static_cast<long long>(found->index));
  } else {
    record = NewUserRecord(options.user_name);
    HostLog("no user %s: a fresh record", SysopText(options.user_name).c_str());
  }
  if (!options.user_alias.empty()) {
    PutText(record, kUserNameOffset, options.user_name);
    PutText(record, kUserAliasOffset, options.user_alias);
  }
  return record;
}

// Today at the given local time of day.
time_t TodayAt(int seconds) {
  const time_t now = std::time(nullptr);
  struct tm today {};
  localtime_r(&now, &today);
  today.tm_hour = seconds / 3600;
  today.tm_min = seconds / 60 % 60;
  today.tm_sec = seconds % 60;
  today.tm_isdst = -1;
  return std::mktime(&today);
}

}  // namespace

const fs::path& UsersDir(const HostOptions& options) { return options.users.empty() ? options.home : options.users; }

bool UsersApart(const HostOptions& options) {
  std::error_code ec;
  return !options.users.empty() && !fs::equivalent(options.users, options.home, ec);
}

Host::Host(const HostOptions& options)
    : own_line_(std::make_unique<FdLine>(options.in_fd, options.out_fd, options.charset)) {
  Start(options, *own_line_);
}

Host::Host(const HostOptions& options, Line& line) { Start(options, line); }

void Host::Start(const HostOptions& options, Line& line) {
  context_ = std::make_unique<HostContext>(options, line);
  HostContext& c = *context_;
  c.home_dir = std::string(kDosHomeDir) + "\\";
  const bool users_apart = UsersApart(options) && c.dos.Resolve(kDosUsersDir).has_value();
  const std::string users_dir = users_apart ? kDosUsersDir : kDosHomeDir;
  std::memcpy(c.settings.data() + kSettingsUserDirOffset, users_dir.c_str(), users_dir.size() + 1);
  c.current_user = CallersRecord(options);
  if (options.clock_seconds >= 0) c.fixed_time = TodayAt(options.clock_seconds);
}

Host::~Host() = default;

void Host::Attach(ModuleHeaderRecord& header) {
  HostContext& c = *context_;
  for (int slot = 0; slot < kHostCallSlots; ++slot) header.hostCallTable[slot] = ServiceAddress(slot);
  for (int entry = 0; entry < kHostDataEntries; ++entry)
    header.hostDataBlock[entry] = reinterpret_cast<uintptr_t>(c.unused_data.data());
  header.hostDataBlock[kDataCurrentUser] = reinterpret_cast<uintptr_t>(c.current_user.data());
  header.hostDataBlock[kDataHostHomeDir] = reinterpret_cast<uintptr_t>(c.home_dir.c_str());
  header.hostDataBlock[kDataHostSettings] = reinterpret_cast<uintptr_t>(c.settings.data());
  c.own_services = OwnServices();
  header.hostDataBlock[kDataHostOwnServices] = reinterpret_cast<uintptr_t>(&c.own_services);
  header.hostSlot.context = &c;
}

void Host::Flush() { context_->caller.Flush(); }

bbs::Caller& Host::caller() { return context_->caller; }

std::string Host::GoneReason() const { return context_->caller.GoneReason(); }

std::string Host::UserName() const { return std::string(RecordText(context_->current_user, kUserNameOffset)); }

HostReport Host::Finish() {
  HostContext& c = *context_;
  HostReport r;
  r.blocks_kept = c.blocks.size();
  r.bytes_kept = c.heap_in_use;
  for (HostFile* f : c.files) r.files_open.push_back(f->dos_path);
  if (c.show_depth > 0) {
    HostLog("the module began %d show(s) it never ended", c.show_depth);
    ++c.misuses;
  }
  r.misuses = c.misuses;
  const std::vector<std::string> shown = c.caller.WatchedAndShown();
  for (const std::string& path : c.refused) {
    std::string text;
    AppendForTerminal(text, path, Charset::kUtf8);
    if (std::find(shown.begin(), shown.end(), text) != shown.end()) r.told_refused.push_back(path);
  }
  for (auto& [start, size] : c.blocks) std::free(reinterpret_cast<void*>(start));
  c.blocks.clear();
  c.heap_in_use = 0;
  for (HostFile* f : c.files) delete f;
  c.files.clear();
  return r;
}

}  // namespace bbs
