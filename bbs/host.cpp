#include "bbs/host.h"

#include <array>
#include <bitset>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

#include "bbs/ansifile.h"
#include "bbs/bios_keys.h"
#include "bbs/dosfile.h"
#include "bbs/dospath.h"
#include "bbs/caller.h"
#include "bbs/user_names.h"
#include "bbs/userfile.h"

namespace fs = std::filesystem;

struct HostFile {
  std::unique_ptr<bbs::DosFile> file;
  std::string dos_path;
};

struct HostContext {
  HostContext(const bbs::HostOptions& o, bbs::Line& line)
      : options(o),
        caller(line, bbs::CallerLimits{o.bps, o.idle_seconds, o.send_timeout_seconds, o.time_limit_seconds}),
        dos(Mounts(o), bbs::kDosHomeDir),
        random_state(o.seed),
        local_keys(o.local_keyboard) {}

  static std::vector<bbs::DosMount> Mounts(const bbs::HostOptions& o) {
    std::vector<bbs::DosMount> m{{bbs::kDosHomeDir, o.home}};
    if (!o.users.empty() && !IsSameDir(o.users, o.home)) m.push_back({bbs::kDosUsersDir, o.users});
    return m;
  }
  static bool IsSameDir(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
  }

  bbs::HostOptions options;
  bbs::Caller caller;
  bbs::DosFileSystem dos;
  uint32_t random_state;

  std::map<uintptr_t, size_t> blocks;  // start -> size
  uint64_t heap_in_use = 0;
  std::set<HostFile*> files;
  size_t misuses = 0;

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

namespace {

constexpr uintmax_t kLargestShownFile = 8u << 20;  // for the slots the context cannot be trusted in

void Misuse(HostContext* c, const char* what) {
  ++c->misuses;
  HostLog("the module %s", what);
}

// Bytes from p to the end of the host block it lies in, or nothing when it lies in none.
std::optional<size_t> RoomInBlock(HostContext* c, const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  auto it = c->blocks.upper_bound(at);
  if (it == c->blocks.begin()) return std::nullopt;
  --it;
  if (at >= it->first + it->second) return std::nullopt;
  return it->first + it->second - at;
}

// Writes text and its terminator to destination, cut to the destination block's room.
void StoreText(HostContext* c, char* destination, std::string_view text, const char* service) {
  if (auto room = RoomInBlock(c, destination); room && text.size() + 1 > *room) {
    text = text.substr(0, *room - 1);
    ++c->misuses;
    HostLog("%s: the text does not fit the module's block; cut to %zu bytes", service, text.size());
  }
  std::memmove(destination, text.data(), text.size());
  destination[text.size()] = '\0';
}

// The arguments after a printf-like service's format, as its entry received them.
struct FormatArgs {
  va_list list;
};

std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

HostFile* KnownFile(HostContext* c, HostFile* f) {
  if (c->files.count(f)) return f;
  Misuse(c, "used a file handle it was not given");
  return nullptr;
}

void* TakeBlock(HostContext* c, size_t size) {
  if (c->heap_in_use + size > c->options.heap_limit) {
    HostLog("refused the door a block of %zu bytes: it holds %llu of the %llu bytes it may (--heap)", size,
            static_cast<unsigned long long>(c->heap_in_use), static_cast<unsigned long long>(c->options.heap_limit));
    return nullptr;
  }
  if (size == 0) size = 1;
  void* p = std::calloc(size, 1);
  if (!p) {
    HostLog("refused the door a block of %zu bytes: the host is out of memory", size);
    return nullptr;
  }
  c->blocks[reinterpret_cast<uintptr_t>(p)] = size;
  c->heap_in_use += size;
  return p;
}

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

// Shows an ANSI or text file: the name as given or with ".ANS", in the home directory or
// its text directory (a name with a directory in it only where it says).
bool ShowFile(HostContext* c, const char* name) {
  if (!name || !*name) return false;
  std::string n(name);
  std::vector<std::string> tries{n, n + ".ANS"};
  const bool has_dir = n.find_first_of("\\/:") != std::string::npos;
  if (!has_dir) {
    tries.push_back(std::string(kTextDirName) + "\\" + n);
    tries.push_back(std::string(kTextDirName) + "\\" + n + ".ANS");
  }
  OpenFailure failure = OpenFailure::kNotFound;  // the most telling of the tries
  for (const std::string& t : tries) {
    OpenedFile opened = c->dos.Open(t);
    if (!opened.fd) {
      if (opened.failure != OpenFailure::kNotFound) failure = opened.failure;
      continue;
    }
    std::string bytes;
    if (!ReadWhole(opened.fd.get(), kLargestShownFile, bytes)) {
      HostLog("the file %s to show is too large or unreadable", t.c_str());
      return false;
    }
    c->caller.Write(ShownPart(bytes));
    c->caller.Flush();
    return true;
  }
  HostLog("the file %s to show: %s", name, Describe(failure));
  return false;
}

// ---- The services ----------------------------------------------------------------------------------------

int32_t DivideLong(HostContext*, int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}
uint32_t ShiftLeftLong(HostContext*, uint32_t v, uint16_t n) {
  return n >= 32 ? 0 : v << n;
}
uint32_t ShiftRightLong(HostContext*, uint32_t v, uint16_t n) {
  return n >= 32 ? 0 : v >> n;
}

HostFile* OpenFile(HostContext* c, const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  OpenedFile opened = c->dos.Open(path);
  if (!opened.fd) {
    HostLog("no file %s for the door: %s", path, Describe(opened.failure));
    return nullptr;
  }
  auto file = DosFile::Open(std::move(opened.fd), mode);
  if (!file) {
    HostLog("no file %s for the door: mode \"%s\" is not one for reading", path, mode);
    return nullptr;
  }
  auto* handle = new HostFile{std::move(file), path};
  c->files.insert(handle);
  return handle;
}
int32_t FilePosition(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  return static_cast<int32_t>(f->file->Position());
}
int16_t ReadFileChar(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  return static_cast<int16_t>(f->file->ReadChar());
}
int16_t CloseFile(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  c->files.erase(f);
  delete f;
  return 0;
}
int16_t EndOfFile(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return 1;
  return f->file->AtEnd() ? 1 : 0;
}

int Print(HostContext* c, const char* format, FormatArgs& args) {
  if (!format) return 0;
  const std::string text = FormatV(format, args.list);
  c->caller.Write(text);
  return static_cast<int>(text.size());
}
int Format(HostContext* c, char* buffer, const char* format, FormatArgs& args) {
  if (!buffer || !format) return 0;
  const std::string text = FormatV(format, args.list);
  StoreText(c, buffer, text, "HostFormat");
  return static_cast<int>(text.size());
}

// The host's case rule for names (user_names.h): a-z only; a code above 127 comes back as it is.
int16_t ToUpper(HostContext*, int16_t ch) {
  return (ch >= 0 && ch <= 0xFF) ? static_cast<int16_t>(UpperCase(static_cast<unsigned char>(ch))) : ch;
}
int16_t ParseInt(HostContext*, const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint16_t v = 0;  // 16-bit, wrapping as the DOS routine does
  for (; *p >= '0' && *p <= '9'; ++p) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*p - '0'));
  if (negative) v = static_cast<uint16_t>(0u - v);
  return static_cast<int16_t>(v);
}
int16_t Random(HostContext* c) {
  c->random_state = c->random_state * 22695477u + 1u;
  return static_cast<int16_t>((c->random_state >> 16) & 0x7FFF);
}

void* AllocItems(HostContext* c, uint16_t count, uint16_t size) {
  return TakeBlock(c, size_t{count} * size_t{size});
}
void Free(HostContext* c, void* block) {
  if (!block) return;
  auto it = c->blocks.find(reinterpret_cast<uintptr_t>(block));
  if (it == c->blocks.end()) {
    Misuse(c, "gave back a block it was not given");
    return;
  }
  c->heap_in_use -= it->second;
  c->blocks.erase(it);
  std::free(block);
}
void* Alloc(HostContext* c, uint16_t size) {
  return TakeBlock(c, size);
}

char* CopyString(HostContext* c, char* destination, const char* source) {
  if (destination && source) StoreText(c, destination, source, "HostCopyString");
  return destination;
}
char* AppendString(HostContext* c, char* destination, const char* source) {
  if (destination && source) {
    std::string text(destination);
    text += source;
    StoreText(c, destination, text, "HostAppendString");
  }
  return destination;
}
char* AppendChars(HostContext* c, char* destination, const char* source, uint16_t n) {
  if (destination && source) {
    std::string text(destination);
    text.append(source, strnlen(source, n));
    StoreText(c, destination, text, "HostAppendChars");
  }
  return destination;
}
uint16_t StringLength(HostContext*, const char* text) {
  return text ? static_cast<uint16_t>(std::strlen(text)) : 0;
}
// Byte for byte: letter case counts, and codes above 127 are compared as the unsigned bytes they are.
int16_t CompareStrings(HostContext*, const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : 1;
  const int r = std::strcmp(a, b);
  return static_cast<int16_t>(r < 0 ? -1 : r > 0 ? 1 : 0);
}

int32_t Time(HostContext* c, int32_t* destination) {
  const auto now = static_cast<int32_t>(c->fixed_time >= 0 ? c->fixed_time : std::time(nullptr));
  if (destination) *destination = now;
  return now;
}
HostBrokenTime* LocalTime(HostContext* c, const int32_t* t) {
  const time_t when = t ? static_cast<time_t>(*t) : std::time(nullptr);
  struct tm tm {};
  localtime_r(&when, &tm);
  auto s16 = [](int v) { return static_cast<int16_t>(v); };
  c->broken_time = HostBrokenTime{s16(tm.tm_sec),  s16(tm.tm_min),  s16(tm.tm_hour),
                                  s16(tm.tm_mday), s16(tm.tm_mon),  s16(tm.tm_year),
                                  s16(tm.tm_wday), s16(tm.tm_yday), s16(tm.tm_isdst)};
  return &c->broken_time;
}
void Delay(HostContext* c, int32_t milliseconds) { c->caller.Delay(milliseconds); }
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
// A keyboard hook gets the local keys with a BIOS form before the door does (bios_keys.h).
void InstallHook(HostContext* c, int16_t kind, HostKeyHook hook, void*) {
  if (kind == kHookKeyboard)
    c->local_keys.InstallHook(hook);
  else
    HostLog("hooks of kind %d are not provided", kind);
}
// A show of a file (HostShowFile, menu function 39) is framed by these two. The host checks only that they
// pair up: an end without a begin is a misuse, and a show still open when the module returns is reported.
void EndShow(HostContext* c) {
  if (c->show_depth == 0) {
    Misuse(c, "ended a show it never began");
    return;
  }
  --c->show_depth;
}
void BeginShow(HostContext* c) {
  ++c->show_depth;
}
// The second text (the module passes an empty one) changes nothing here.
int16_t ShowFileService(HostContext* c, const char* name, const char*) {
  return ShowFile(c, name) ? 1 : 0;
}
int16_t ReadUserRecordService(HostContext* c, void* buffer, int32_t index) {
  if (!buffer) return 0;
  if (auto room = RoomInBlock(c, buffer); room && *room < kUserRecordSize) {
    Misuse(c, "asked for a user record into a block too small for it");
    return 0;
  }
  auto record = ReadUserRecord(c->options.users.empty() ? c->options.home : c->options.users, index);
  if (!record) {
    // a record the host does not have (past the end of the file, or no file to read) reads as a deleted
    // one, so that a lookup confirming an index hit passes it over
    UserRecord none{};
    PutLong(none, kUserAttributesOffset, kUserDeleted);
    std::memcpy(buffer, none.data(), kUserRecordSize);
    return 0;
  }
  std::memcpy(buffer, record->data(), kUserRecordSize);
  return 1;
}
int16_t PollKey(HostContext* c) { return static_cast<int16_t>(c->local_keys.Poll(c->caller)); }
void ClearToEol(HostContext* c) {
  c->caller.Write("\x1b[K");
}

// The host's own services (the BIOS's and DOS's keyboard buffer, reached outside the call table).
uint8_t StoreKeystroke(HostContext* c, uint8_t scan, uint8_t character) {
  return c->local_keys.Store(scan, character) ? 0 : 1;
}
void FlushTypeAhead(HostContext* c, uint8_t input_function) {
  c->local_keys.Flush();
  // 02h, all a module passes, names no input function; DOS would run 01h, 06h, 07h, 08h or 0Ah next
  static bool said = false;
  if (!said && (input_function == 0x01 || (input_function >= 0x06 && input_function <= 0x08) || input_function == 0x0A)) {
    said = true;
    HostLog("DOS input function %02Xh after a flush is not provided", input_function);
  }
}

// ---- The dispatcher -------------------------------------------------------------------------------------

// What every call from the module does before its service runs. Any service but the key poll is door
// activity, which ends a run of empty polls.
void Prologue(HostContext* c, int slot) {
  if (slot != kHostPollKey) c->caller.NoteActivity();
}

// The entry stored in a slot: the prologue, then the service. The printf-like services take their
// arguments as FormatArgs; their entries take the "..." the module passes.
template <int Slot, auto Service, typename Signature = decltype(Service)>
struct Entry;
template <int Slot, auto Service, typename R, typename... Args>
struct Entry<Slot, Service, R (*)(HostContext*, Args...)> {
  static R Call(HostContext* c, Args... args) {
    Prologue(c, Slot);
    return Service(c, args...);
  }
};
template <int Slot, auto Service, typename R, typename A>
struct Entry<Slot, Service, R (*)(HostContext*, A, FormatArgs&)> {
  static R Call(HostContext* c, A a, ...) {
    Prologue(c, Slot);
    FormatArgs args;
    va_start(args.list, a);
    const R r = Service(c, a, args);
    va_end(args.list);
    return r;
  }
};
template <int Slot, auto Service, typename R, typename A, typename B>
struct Entry<Slot, Service, R (*)(HostContext*, A, B, FormatArgs&)> {
  static R Call(HostContext* c, A a, B b, ...) {
    Prologue(c, Slot);
    FormatArgs args;
    va_start(args.list, b);
    const R r = Service(c, a, b, args);
    va_end(args.list);
    return r;
  }
};

template <int Slot>
int Unprovided(HostContext*) {
  static int calls = 0;
  if (++calls <= 3) HostLog("the module called service %d, which this host does not provide", Slot);
  return 0;
}

template <int... Slots>
std::array<uintptr_t, sizeof...(Slots)> UnprovidedTable(std::integer_sequence<int, Slots...>) {
  return {reinterpret_cast<uintptr_t>(&Unprovided<Slots>)...};
}

struct Provided {
  int slot;
  uintptr_t address;
};

template <int Slot, auto Service>
Provided Serve() {
  return {Slot, reinterpret_cast<uintptr_t>(&Entry<Slot, Service>::Call)};
}

// The slot list: every service this host provides.
const auto& ProvidedServices() {
  static const auto list = std::to_array<Provided>({
      Serve<kHostDivideLong, &DivideLong>(),
      Serve<kHostShiftLeftLong, &ShiftLeftLong>(),
      Serve<kHostShiftRightLong, &ShiftRightLong>(),
      Serve<kHostShiftLong, &ShiftLeftLong>(),
      Serve<kHostOpenFile, &OpenFile>(),
      Serve<kHostFilePosition, &FilePosition>(),
      Serve<kHostReadFileByte, &ReadFileChar>(),
      Serve<kHostCloseFile, &CloseFile>(),
      Serve<kHostReadFileChar, &ReadFileChar>(),
      Serve<kHostPrint, &Print>(),
      Serve<kHostFormat, &Format>(),
      Serve<kHostEndOfFile, &EndOfFile>(),
      Serve<kHostToUpper, &ToUpper>(),
      Serve<kHostParseInt, &ParseInt>(),
      Serve<kHostRandom, &Random>(),
      Serve<kHostAllocItems, &AllocItems>(),
      Serve<kHostFree, &Free>(),
      Serve<kHostAlloc, &Alloc>(),
      Serve<kHostCopyString, &CopyString>(),
      Serve<kHostAppendString, &AppendString>(),
      Serve<kHostAppendChars, &AppendChars>(),
      Serve<kHostStringLength, &StringLength>(),
      Serve<kHostCompareStrings, &CompareStrings>(),
      Serve<kHostTime, &Time>(),
      Serve<kHostLocalTime, &LocalTime>(),
      Serve<kHostDelay, &Delay>(),
      Serve<kHostMenuFunction, &MenuFunction>(),
      Serve<kHostInstallHook, &InstallHook>(),
      Serve<kHostEndShow, &EndShow>(),
      Serve<kHostBeginShow, &BeginShow>(),
      Serve<kHostShowFile, &ShowFileService>(),
      Serve<kHostReadUserRecord, &ReadUserRecordService>(),
      Serve<kHostPollKey, &PollKey>(),
      Serve<kHostClearToEol, &ClearToEol>(),
  });
  return list;
}

// The record of the host's own services; they go through the same prologue as the table's.
constexpr int kOwnService = -1;
HostOwnServices OwnServices() {
  return {kHostOwnServicesMark, sizeof(HostOwnServices), &Entry<kOwnService, &StoreKeystroke>::Call,
          &Entry<kOwnService, &FlushTypeAhead>::Call};
}

// The whole call table: the slot list's entries, and for every other slot one that reports it.
struct CallTable {
  std::array<uintptr_t, kHostCallSlots> address;
  std::bitset<kHostCallSlots> provided;
};

const CallTable& Table() {
  static const CallTable table = [] {
    CallTable t{UnprovidedTable(std::make_integer_sequence<int, kHostCallSlots>{}), {}};
    for (const Provided& p : ProvidedServices()) {
      t.address[static_cast<size_t>(p.slot)] = p.address;
      t.provided.set(static_cast<size_t>(p.slot));
    }
    return t;
  }();
  return table;
}

}  // namespace

uintptr_t ServiceAddress(int slot) { return Table().address[static_cast<size_t>(slot)]; }

bool ServiceProvided(int slot) { return Table().provided.test(static_cast<size_t>(slot)); }

// A module builds "<directory>\\usersidx.bbs" in 100 bytes, so the user directory it finds in the settings may
// be 86 characters long. It is one of the host's own DOS names, whatever directory the sysop gave.
constexpr size_t kUserDirMost = 86;
static_assert(std::string_view(kDosUsersDir).size() <= kUserDirMost &&
              std::string_view(kDosHomeDir).size() <= kUserDirMost);

Host::Host(const HostOptions& options)
    : own_line_(std::make_unique<FdLine>(options.in_fd, options.out_fd, options.charset)) {
  Start(options, *own_line_);
}

Host::Host(const HostOptions& options, Line& line) { Start(options, line); }

void Host::Start(const HostOptions& options, Line& line) {
  context_ = std::make_unique<HostContext>(options, line);
  HostContext& c = *context_;
  c.home_dir = std::string(kDosHomeDir) + "\\";
  const bool users_apart = c.dos.Resolve(kDosUsersDir).has_value() && !options.users.empty() &&
                           !HostContext::IsSameDir(options.users, options.home);
  const std::string users_dir = users_apart ? kDosUsersDir : kDosHomeDir;
  std::memcpy(c.settings.data() + kSettingsUserDirOffset, users_dir.c_str(), users_dir.size() + 1);
  const fs::path& users = options.users.empty() ? options.home : options.users;
  std::optional<FoundUser> found;
  if (!options.guest) {
    found = FindUserRecord(users, options.user_name);
    if (!found && !options.user_alias.empty()) found = FindUserRecord(users, options.user_alias);
  }
  if (options.guest) {
    // a caller nobody named never gets a user's record, nor its flags
    c.current_user = NewUserRecord(kGuestName);
    HostLog("the door runs for a guest: a fresh record named %s, without flags", kGuestName);
  } else if (found) {
    c.current_user = found->record;
    HostLog("the door runs for %s: record %lld of the users base", SysopText(RecordText(found->record, kUserNameOffset)).c_str(),
            static_cast<long long>(found->index));
  } else {
    c.current_user = NewUserRecord(options.user_name);
    HostLog("no user %s: a fresh record", SysopText(options.user_name).c_str());
  }
  if (!options.user_alias.empty()) {
    // the names the BBS gave for this call stand, whatever the users base holds
    PutText(c.current_user, kUserNameOffset, options.user_name);
    PutText(c.current_user, kUserAliasOffset, options.user_alias);
  }
  if (options.clock_seconds >= 0) {
    const time_t now = std::time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    today.tm_hour = options.clock_seconds / 3600;
    today.tm_min = options.clock_seconds / 60 % 60;
    today.tm_sec = options.clock_seconds % 60;
    today.tm_isdst = -1;
    c.fixed_time = std::mktime(&today);
  }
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
  for (auto& [start, size] : c.blocks) std::free(reinterpret_cast<void*>(start));
  c.blocks.clear();
  c.heap_in_use = 0;
  for (HostFile* f : c.files) delete f;
  c.files.clear();
  return r;
}

}  // namespace bbs
