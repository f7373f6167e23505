#include "apply/player/port_opl.h"

#include "pc/dos.h"

namespace {
constexpr uint16_t kAdlibIndex = 0x388;
constexpr uint16_t kAdlibData = 0x389;
}  // namespace

// An AdLib needs about 3.3 us after the index and 23 us after the data; a driver
// waits by reading the status port (6 and 35 reads).
void PortOpl::Out(int reg, int val) {
  dos::OutPortB(kAdlibIndex, static_cast<uint8_t>(reg));
  Wait(6);
  dos::OutPortB(kAdlibData, static_cast<uint8_t>(val));
  Wait(35);
}

// A status read is one ISA bus cycle, about a microsecond.
void PortOpl::Wait(int us) {
  for (int i = 0; i < us; ++i) dos::InPortB(kAdlibIndex);
}

void PortOpl::write(int reg, int val) {
  if (watcher_ != nullptr) watcher_(reg & 0xFF, val & 0xFF);
}

void PortOpl::init() {
  for (int reg = 0x01; reg <= 0xF5; ++reg) write(reg, 0);
}
