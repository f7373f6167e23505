// The module container: the exported header with its call table and data block, the entry the host calls,
// the way back to the host from any depth, and the start-up and exit lists.
#include <array>
#include <csetjmp>
#include <cstdlib>

#include "klavo/host/host.h"
#include "klavo/host/runners.h"

namespace {

struct CallTable {
  uintptr_t slot[kHostCallSlots];
};
struct DataBlock {
  uintptr_t entry[kHostDataEntries];
};

constexpr CallTable MakeCallTable() {
  CallTable table{};
  for (uintptr_t& slot : table.slot) slot = kHostCallPlaceholder;
  return table;
}
constexpr DataBlock MakeDataBlock() {
  DataBlock block{};
  for (uintptr_t& entry : block.entry) entry = kHostDataPlaceholder;
  return block;
}

// Constant-initialised: the placeholders are in the file, not written by a constructor.
constinit CallTable HostCallTable = MakeCallTable();
constinit DataBlock HostDataBlock = MakeDataBlock();

// Where ExitModule goes back to; valid while ModuleEntry runs.
std::jmp_buf ReturnPoint;
bool Entered = false;

// Both lists are empty in this door.
constexpr std::array<RunnerEntry, 0> StartupList{};
constexpr std::array<RunnerEntry, 0> ExitList{};

}  // namespace

extern "C" {

constinit ModuleHeaderRecord ModuleHeader = {
    ExitRunner,
    StartupRunner,
    {{'P', 'B'}},
    ModuleEntry,
    HostCallTable.slot,
    HostDataBlock.entry,
    kModuleVersion,
};

int ModuleEntry(int argc, char** argv) {
  if (Entered) return 0;  // the door is not re-entrant
  if (setjmp(ReturnPoint) == 0) {
    Entered = true;
    DoorMain(argc, argv);
  }
  Entered = false;
  return 0;
}

void StartupRunner() { RunInPriorityOrder(StartupList, false); }
void ExitRunner() { RunInPriorityOrder(ExitList, true); }

}  // extern "C"

void ExitModule() {
  if (!Entered) std::abort();  // no host to return to: a fault of the caller, not of input
  std::longjmp(ReturnPoint, 1);
}

void HostSlotMissing() { ExitModule(); }

void RunInPriorityOrder(std::span<const RunnerEntry> list, bool highestFirst) {
  // Selection by priority without sorting in place; ties keep list order. Lists are a handful long.
  int last = highestFirst ? 256 : -1;
  std::size_t lastIndex = 0;
  for (std::size_t done = 0; done < list.size(); ++done) {
    const RunnerEntry* next = nullptr;
    std::size_t nextIndex = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const RunnerEntry& e = list[i];
      const int p = e.priority;
      // Strictly after the last one taken in (priority, index) order.
      const bool after = highestFirst ? (p < last || (p == last && i > lastIndex))
                                      : (p > last || (p == last && i > lastIndex));
      if (!after) continue;
      const bool better = next == nullptr || (highestFirst ? p > next->priority : p < next->priority);
      if (better) {
        next = &e;
        nextIndex = i;
      }
    }
    if (next == nullptr) break;
    last = next->priority;
    lastIndex = nextIndex;
    if (next->run != nullptr) next->run();
  }
}
