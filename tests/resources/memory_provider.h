// Test helpers for driving AdPlug's HSC player: a file provider that serves one byte
// array instead of a file, and an OPL that records what the player writes.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <adplug/hsc.h>
#include <adplug/opl.h>
#include <binstr.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Every name opens the same array; the player itself insists on the ".hsc" ending.
class MemoryProvider : public CFileProvider {
 public:
  MemoryProvider(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  binistream* open(std::string) const override {
    // binisstream only reads through the pointer; its constructor just isn't const.
    auto* s = new binisstream(const_cast<uint8_t*>(data_), size_);
    s->setFlag(binio::BigEndian, false);
    s->setFlag(binio::FloatIEEE);
    return s;
  }
  void close(binistream* f) const override { delete f; }  // a null stream is fine too

 private:
  const uint8_t* data_;
  size_t size_;
};

// Keeps the last value of every register and counts key-ons (B0-B8 writes with bit 5).
class RecordingOpl : public Copl {
 public:
  void write(int reg, int val) override {
    const auto r = static_cast<size_t>(reg & 0xFF);
    const auto v = static_cast<uint8_t>(val);
    if (r >= 0xB0 && r <= 0xB8 && (v & 0x20)) ++keyOns[r - 0xB0];
    regs[r] = v;
  }
  void init() override { regs.fill(0); }

  std::array<uint8_t, 256> regs{};
  std::array<int, 9> keyOns{};
};
