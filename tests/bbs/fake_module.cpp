// A shared object that looks like a door module but is not one this host runs.
#include <cstring>

#include "klavo/host/abi.h"

namespace {
uintptr_t g_table[kHostCallSlots];
uintptr_t g_data[kHostDataEntries];
int Entry(int, char**) { return 0; }
}  // namespace

extern "C" {
__attribute__((visibility("default"))) ModuleHeaderRecord ModuleHeader = {
    nullptr, nullptr, {{FAKE_MARK[0], FAKE_MARK[1]}}, Entry, g_table, g_data, FAKE_VERSION};
}
