// A shared object that looks like a door module but is not one this host runs.
#include <cstring>

#include "klavo/host/abi.h"

#ifndef FAKE_SHORT_HEADER
namespace {
uintptr_t g_table[kHostCallSlots];
uintptr_t g_data[kHostDataEntries];
int Entry(int, char**) { return 0; }
}  // namespace
#endif

extern "C" {
#ifdef FAKE_SHORT_HEADER
// Only the first fields: the mark is where the host looks; the version and the tables would lie past the object.
struct ShortHeader {
  void* runners[2];
  char mark[8];
};
__attribute__((visibility("default"))) ShortHeader ModuleHeader = {{nullptr, nullptr}, {'P', 'B'}};
#else
__attribute__((visibility("default"))) ModuleHeaderRecord ModuleHeader = {
    nullptr, nullptr, {{FAKE_MARK[0], FAKE_MARK[1]}}, Entry, g_table, g_data, FAKE_VERSION};
#endif
}
