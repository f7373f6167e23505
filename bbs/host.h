// The host side of the module interface, one per loaded module: the call table and the data the module
// reads filled in, whom the door runs for, and the count of what the module took and did not give back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbs/caller.h"
#include "bbs/charset.h"
#include "bbs/line.h"
#include "bbs/log.h"
#include "klavo/host/abi.h"

namespace bbs {

struct HostOptions {
  std::filesystem::path home;   // the host's home directory
  std::filesystem::path users;  // holds USERS.BBS
  std::string user_name = "Sysop";  // code page 437, as the records hold names
  std::string user_alias;  // set: the caller's alias, whatever the record found says
  bool guest = false;      // an anonymous caller: a fresh guest record, whatever the users base holds
  // The line's keys are typed at this machine (doorhost's terminal, a BBS's local login): those with a BIOS
  // form go to the module's keyboard hooks. A remote caller's keys reach the door as the bytes they are.
  bool local_keyboard = true;
  Charset charset = Charset::kUtf8;
  int bps = 0;                    // the line's speed, 0: as fast as the terminal shows it
  int idle_seconds = 0;
  int send_timeout_seconds = 60;  // a caller who takes no output for this long has gone
  int time_limit_seconds = 0;     // the caller's time left (0: no limit)
  uint32_t seed = 1;
  int clock_seconds = -1;  // the door's clock stands at this local time of day (seconds); -1: the real clock
  uint64_t heap_limit = 64u << 20;  // bytes the module may hold at once
  int in_fd = 0, out_fd = 1;
};

// The directory of USERS.BBS: the user directory given, else the home.
const std::filesystem::path& UsersDir(const HostOptions& options);
// The user directory is one of its own, apart from the home: the module sees it as kDosUsersDir.
bool UsersApart(const HostOptions& options);

// The home directory as the module sees it, and the user directory when it is elsewhere.
inline constexpr const char* kDosHomeDir = "C:\\PB";
inline constexpr const char* kDosUsersDir = "C:\\PB\\USERS";
inline constexpr const char* kTextDirName = "TXTFILES";
// The name of an anonymous caller's record.
inline constexpr const char* kGuestName = "Guest";

struct HostReport {
  size_t blocks_kept = 0;
  uint64_t bytes_kept = 0;
  std::vector<std::string> files_open;  // DOS paths
  size_t misuses = 0;                   // bad handles, blocks not ours, texts cut to fit
  std::vector<std::string> told_refused;  // files the host could not give the door, which it named to the caller
};

// One per loaded module; owns the HostContext the services receive.
class Host {
 public:
  // The caller on the given line.
  Host(const HostOptions& options, Line& line);
  // The caller on a line over options.in_fd and options.out_fd.
  explicit Host(const HostOptions& options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Fills every call table slot and data block entry and stores the context.
  void Attach(ModuleHeaderRecord& header);

  // What the module still holds; then gives it all back.
  HostReport Finish();

  HostContext* context() { return context_.get(); }
  Caller& caller();
  // Waits (within the caller's limits) until the line has taken what is queued.
  void Flush();
  std::string GoneReason() const;
  // The name of the caller's record (code page 437).
  std::string UserName() const;

 private:
  void Start(const HostOptions& options, Line& line);

  std::unique_ptr<Line> own_line_;
  std::unique_ptr<HostContext> context_;
};

}  // namespace bbs
