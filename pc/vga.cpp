#include "pc/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/rom_font.h"

namespace pc {
namespace {

constexpr std::array<uint8_t, 0x19> kMode3Crtc = {
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F,  // horizontal timing, vertical total, overflow
    0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,  // preset row scan, max scan line, cursor, start, location
    0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3,  // vertical retrace, display end, offset, blanking, mode
    0xFF,                                            // line compare: 1023 with the overflow bits, no split
};
constexpr std::array<uint8_t, 0x15> kMode3Attribute = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x0C, 0x00, 0x0F, 0x08, 0x00,
};
constexpr uint8_t kLastCrtc = 0x18, kLastAttribute = 0x14;
constexpr uint8_t kCrtcProtect = 0x80;  // CRTC 11 bit 7: registers 00-07 read-only but line compare bit 8

}  // namespace

Vga::Vga() {
  SetMode3();
  shown_ = Scan();
}

void Vga::SetMode3() {
  crtc_.fill(0);
  std::copy(kMode3Crtc.begin(), kMode3Crtc.end(), crtc_.begin());
  attr_.fill(0);
  std::copy(kMode3Attribute.begin(), kMode3Attribute.end(), attr_.begin());

  // The EGA colour scheme in entries 0-63: bits 2/1/0 give 2/3 of red/green/blue, bits 5/4/3 add 1/3.
  dac_.fill(0);
  for (int i = 0; i < 64; ++i) {
    const auto level = [i](int high, int low) { return static_cast<uint8_t>(42 * (i >> high & 1) + 21 * (i >> low & 1)); };
    dac_[static_cast<size_t>(3 * i)] = level(2, 5);
    dac_[static_cast<size_t>(3 * i + 1)] = level(1, 4);
    dac_[static_cast<size_t>(3 * i + 2)] = level(0, 3);
  }
  dacMask_ = 0xFF;
  misc_ = 0x67;
  crtcIndex_ = dacWrite_ = dacRead_ = 0;
  attrIndex_ = 0x20;  // the BIOS leaves the palette source with the display
  dacWritePhase_ = dacReadPhase_ = 0;
  dacReading_ = false;
  attrFlipFlop_ = false;
  latchedStart_ = 0;
  latchedPresetRowScan_ = 0;

  std::fill_n(font_.begin(), 8192, uint8_t{0});
  LoadFont(kRomFont8x16, 256, 0, 0, 16);

  for (size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = 0x20;
    text_[i + 1] = 0x07;
  }
}

void Vga::LoadFont(const uint8_t* table, int count, int first, int block, int bytesPerChar) {
  if (!table || count <= 0 || first < 0 || first > 255 || block < 0 || block > 7) return;
  if (bytesPerChar < 1 || bytesPerChar > 32) return;
  const int n = std::min(count, 256 - first);
  const size_t rows = static_cast<size_t>(bytesPerChar);
  uint8_t* slot = font_.data() + FontBlockOffset(block) + static_cast<size_t>(first) * 32;
  for (int g = 0; g < n; ++g, slot += 32, table += rows) std::memcpy(slot, table, rows);
}

Rgb Vga::Dac(int entry) const {
  const size_t i = static_cast<size_t>(entry & 0xFF) * 3;
  return {dac_[i], dac_[i + 1], dac_[i + 2]};
}

void Vga::FrameStart() { latchedPresetRowScan_ = static_cast<uint8_t>(PresetRowScan()); }

void Vga::RetraceStart() {
  shown_ = Scan();
  latchedStart_ = StartAddress();
  ++frames_;
}

void Vga::SetCursorShape(uint8_t start, uint8_t end) {
  crtc_[0x0A] = static_cast<uint8_t>((crtc_[0x0A] & 0xC0) | (start & 0x3F));
  crtc_[0x0B] = static_cast<uint8_t>((crtc_[0x0B] & 0xE0) | (end & 0x1F));
}

void Vga::SetCursorOff(bool off) { crtc_[0x0A] = static_cast<uint8_t>(off ? crtc_[0x0A] | 0x20 : crtc_[0x0A] & ~0x20); }

void Vga::SetCursorLocation(uint16_t cell) {
  crtc_[0x0E] = static_cast<uint8_t>(cell >> 8);
  crtc_[0x0F] = static_cast<uint8_t>(cell);
}

uint8_t Vga::ReadRegister(uint16_t port) {
  switch (port) {
    case 0x3C0: return attrIndex_;
    case 0x3C1: return (attrIndex_ & 0x1F) <= kLastAttribute ? attr_[attrIndex_ & 0x1F] : 0x00;
    case 0x3C6: return dacMask_;
    case 0x3C7: return dacReading_ ? 0x03 : 0x00;
    case 0x3C8: return dacWrite_;
    case 0x3C9: {
      const uint8_t v = dac_[static_cast<size_t>(dacRead_) * 3 + static_cast<size_t>(dacReadPhase_)];
      if (++dacReadPhase_ == 3) {
        dacReadPhase_ = 0;
        ++dacRead_;  // wraps from 255 to 0
      }
      return v;
    }
    case 0x3CC: return misc_;
    case 0x3D4: return crtcIndex_;
    case 0x3D5: return crtcIndex_ <= kLastCrtc ? crtc_[crtcIndex_] : 0xFF;
    default: return 0xFF;
  }
}

void Vga::Write(uint16_t port, uint8_t value, uint64_t /*now_ns*/) {
  switch (port) {
    case 0x3C0: WriteAttribute(value); break;
    case 0x3C2: misc_ = value; break;
    case 0x3C6: dacMask_ = value; break;
    case 0x3C7:
      dacRead_ = value;
      dacReadPhase_ = 0;
      dacReading_ = true;
      break;
    case 0x3C8:
      dacWrite_ = value;
      dacWritePhase_ = 0;
      dacReading_ = false;
      break;
    case 0x3C9:
      dac_[static_cast<size_t>(dacWrite_) * 3 + static_cast<size_t>(dacWritePhase_)] = value & 0x3F;
      if (++dacWritePhase_ == 3) {
        dacWritePhase_ = 0;
        ++dacWrite_;
      }
      break;
    case 0x3D4: crtcIndex_ = value & 0x3F; break;
    case 0x3D5: WriteCrtc(value); break;
    default: break;
  }
}

void Vga::WriteCrtc(uint8_t value) {
  if (crtcIndex_ > kLastCrtc) return;
  if ((crtc_[0x11] & kCrtcProtect) && crtcIndex_ <= 0x07) {
    if (crtcIndex_ != 0x07) return;
    value = static_cast<uint8_t>((crtc_[0x07] & ~0x10) | (value & 0x10));
  }
  crtc_[crtcIndex_] = value;
}

void Vga::WriteAttribute(uint8_t value) {
  attrFlipFlop_ = !attrFlipFlop_;
  if (attrFlipFlop_) {
    attrIndex_ = value & 0x3F;  // bit 5: the palette source bit, kept but not acted on
    return;
  }
  const uint8_t i = attrIndex_ & 0x1F;
  if (i > kLastAttribute) return;
  attr_[i] = i < 16 ? (value & 0x3F) : value;
}

}  // namespace pc
