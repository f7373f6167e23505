// A small DOS program for the frontend tests: writes text through the console, polls the
// status port, watches port 0x60, reads keys, probes two Sound Blaster ports and plays an
// OPL note. It ends on the release of q (or runs on until it is ended, when told to).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace demo {

struct Record {
  std::vector<std::pair<uint64_t, uint8_t>> portBytes;  // (emulated ns, byte) as port 0x60 changes
  std::vector<int> keyCodes;                            // ReadKey, in order
  std::vector<std::string> words;                       // ParamStr(1..)
  bool started = false;
  bool exitRan = false;
  uint64_t endNs = 0;
  bool card220 = false, card240 = false;
  bool runForever = false;  // ignore q; the test ends it from outside
};

extern Record record;
extern const Program kDemo;

void Reset();

}  // namespace demo
