// The module's start-up and exit lists: entries run by priority, lowest first at start-up, highest first at exit.
#pragma once

#include <cstdint>
#include <span>

struct RunnerEntry {
  uint8_t priority;
  void (*run)();  // null: a free entry, skipped
};

void RunInPriorityOrder(std::span<const RunnerEntry> list, bool highestFirst);
