// The context every service receives: the caller, the DOS files the module sees, what the module holds
// (blocks, open files), the data it reads, and the count of its misuses; with the checks the services share.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/bios_keys.h"
#include "bbs/caller.h"
#include "bbs/dosfile.h"
#include "bbs/dospath.h"
#include "bbs/host.h"
#include "bbs/userfile.h"
#include "klavo/host/abi.h"

struct HostFile {
  std::unique_ptr<bbs::DosFile> file;
  std::string dos_path;
};

struct HostContext {
  HostContext(const bbs::HostOptions& o, bbs::Line& line);

  bbs::HostOptions options;
  bbs::Caller caller;
  bbs::DosFileSystem dos;
  uint32_t random_state;

  std::map<uintptr_t, size_t> blocks;  // start -> size
  uint64_t heap_in_use = 0;
  std::set<HostFile*> files;
  size_t misuses = 0;
  std::vector<std::string> refused;  // files the host could not give the door (DOS paths, at most a few)

  bbs::UserRecord current_user{};
  std::array<unsigned char, 1024> settings{};
  std::string home_dir;  // DOS form, ending in a backslash
  std::array<unsigned char, 4096> unused_data{};
  HostBrokenTime broken_time{};
  time_t fixed_time = -1;  // where the door's clock stands (--clock), -1: the real clock
  std::string menu_switch;
  int show_depth = 0;
  bbs::LocalKeyboard local_keys;
  HostOwnServices own_services{};
};

namespace bbs {

// The DOS files a door sees: the home as C:\PB, the user directory when it is apart as C:\PB\USERS.
DosFileSystem DoorFiles(const HostOptions& o);

// Counted for the report, and said in the log ("the module <what>").
void Misuse(HostContext* c, const char* what);

// Bytes from p to the end of the host block it lies in, or nothing when it lies in none.
std::optional<size_t> RoomInBlock(HostContext* c, const void* p);

// Writes text and its terminator to destination, cut to the destination block's room (a misuse).
void StoreText(HostContext* c, char* destination, std::string_view text, const char* service);

// The handle when the host gave it out and it is still open; else a misuse, and null.
HostFile* KnownFile(HostContext* c, HostFile* f);

// A file the door asked for and the host could not give it: said in the log, and looked for on the door's
// screens, since a door that names it to the caller has told of a failure (klavo's "Unable to load").
void Refused(HostContext* c, const char* dos_path, const std::string& why);

}  // namespace bbs
