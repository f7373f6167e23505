// The AdLib chip as AdPlug sees it: every register write goes out through ports
// 0x388/0x389, and a watcher sees each write so the player can keep its status.
#pragma once
#include <cstdint>

#include <adplug/opl.h>

class PortOpl : public Copl {
 public:
  using Watcher = void (*)(int reg, int value);
  explicit PortOpl(Watcher watcher) : watcher_(watcher) { currType = TYPE_OPL2; }
  void write(int reg, int val) override;  // the value as the player meant it
  void init() override;                   // every register 0x01..0xF5 to zero
  // Sends a value to the chip without telling the watcher (volume fades).
  static void Out(int reg, int val);
  // Lets about us microseconds pass as a driver does, by reading the status port.
  static void Wait(int us);

 private:
  Watcher watcher_;
};
