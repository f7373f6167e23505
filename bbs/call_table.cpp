#include "bbs/call_table.h"

#include <array>
#include <bitset>
#include <utility>

#include "bbs/log.h"
#include "bbs/services/services.h"

namespace bbs {

namespace {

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
      // arithmetic
      Serve<kHostDivideLong, &DivideLong>(),
      Serve<kHostShiftLeftLong, &ShiftLeftLong>(),
      Serve<kHostShiftRightLong, &ShiftRightLong>(),
      Serve<kHostShiftLong, &ShiftLeftLong>(),
      Serve<kHostRandom, &Random>(),
      // files
      Serve<kHostOpenFile, &OpenFile>(),
      Serve<kHostFilePosition, &FilePosition>(),
      Serve<kHostReadFileByte, &ReadFileChar>(),
      Serve<kHostCloseFile, &CloseFile>(),
      Serve<kHostReadFileChar, &ReadFileChar>(),
      Serve<kHostEndOfFile, &EndOfFile>(),
      // output
      Serve<kHostPrint, &Print>(),
      Serve<kHostFormat, &Format>(),
      Serve<kHostClearToEol, &ClearToEol>(),
      // strings
      Serve<kHostToUpper, &ToUpper>(),
      Serve<kHostParseInt, &ParseInt>(),
      Serve<kHostCopyString, &CopyString>(),
      Serve<kHostAppendString, &AppendString>(),
      Serve<kHostAppendChars, &AppendChars>(),
      Serve<kHostStringLength, &StringLength>(),
      Serve<kHostCompareStrings, &CompareStrings>(),
      // memory
      Serve<kHostAllocItems, &AllocItems>(),
      Serve<kHostFree, &Free>(),
      Serve<kHostAlloc, &Alloc>(),
      // time
      Serve<kHostTime, &Time>(),
      Serve<kHostLocalTime, &LocalTime>(),
      Serve<kHostDelay, &Delay>(),
      // keys and hooks
      Serve<kHostPollKey, &PollKey>(),
      Serve<kHostInstallHook, &InstallHook>(),
      // users
      Serve<kHostReadUserRecord, &ReadUserRecordService>(),
      // shows and the menu functions
      Serve<kHostMenuFunction, &MenuFunction>(),
      Serve<kHostBeginShow, &BeginShow>(),
      Serve<kHostEndShow, &EndShow>(),
      Serve<kHostShowFile, &ShowFileService>(),
  });
  return list;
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

// The host's own services are no slot of the table.
constexpr int kOwnService = -1;

}  // namespace

uintptr_t ServiceAddress(int slot) { return Table().address[static_cast<size_t>(slot)]; }

bool ServiceProvided(int slot) { return Table().provided.test(static_cast<size_t>(slot)); }

HostOwnServices OwnServices() {
  return {kHostOwnServicesMark, sizeof(HostOwnServices), &Entry<kOwnService, &StoreKeystroke>::Call,
          &Entry<kOwnService, &FlushTypeAhead>::Call};
}

}  // namespace bbs
