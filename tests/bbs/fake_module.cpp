// Shared objects that look like door modules but are not ones this host runs, or that misbehave.
#include <cstring>

#include "klavo/host/abi.h"

#if !defined(FAKE_SHORT_HEADER) && !defined(FAKE_NO_HEADER)
namespace {
uintptr_t g_table[kHostCallSlots];
uintptr_t g_data[kHostDataEntries];
#if defined(FAKE_LEAKY) || defined(FAKE_WHOAMI)
extern "C" ModuleHeaderRecord ModuleHeader;
#endif
#ifdef FAKE_LEAKY
// Takes a block and opens a file through the table and gives neither back.
int Entry(int, char**) {
  HostContext* host = ModuleHeader.hostSlot.context;
  reinterpret_cast<HostAllocFn>(g_table[kHostAlloc])(host, 100);
  reinterpret_cast<HostOpenFileFn>(g_table[kHostOpenFile])(host, "BACKDROP.ANS", "rb");
  return 0;
}
#elif defined(FAKE_WHOAMI)
// Says whom the host's record names: "name|alias", then waits for a key.
int Entry(int, char**) {
  HostContext* host = ModuleHeader.hostSlot.context;
  const auto* user = reinterpret_cast<const char*>(g_data[kDataCurrentUser]);
  reinterpret_cast<HostPrintFn>(g_table[kHostPrint])(host, "%s|%s\n", user, user + 36);
  while (reinterpret_cast<HostPollKeyFn>(g_table[kHostPollKey])(host) == 0) {
  }
  return 0;
}
#elif !defined(FAKE_NO_ENTRY)
int Entry(int, char**) { return 0; }
#endif
}  // namespace
#endif

extern "C" {
#if defined(FAKE_NO_HEADER)
// A shared object with something exported, but no header.
__attribute__((visibility("default"))) int NotAHeader = 1;
#elif defined(FAKE_SHORT_HEADER)
// Only the first fields: the mark is where the host looks; the version and the tables would lie past the object.
struct ShortHeader {
  void* runners[2];
  char mark[8];
};
__attribute__((visibility("default"))) ShortHeader ModuleHeader = {{nullptr, nullptr}, {'P', 'B'}};
#elif defined(FAKE_NO_ENTRY)
__attribute__((visibility("default"))) ModuleHeaderRecord ModuleHeader = {
    nullptr, nullptr, {{'P', 'B'}}, nullptr, g_table, g_data, 210};
#else
__attribute__((visibility("default"))) ModuleHeaderRecord ModuleHeader = {
    nullptr, nullptr, {{FAKE_MARK[0], FAKE_MARK[1]}}, Entry, g_table, g_data, FAKE_VERSION};
#endif
}
