#include "pc/frame_watch.h"

#include <algorithm>

#include "pc/vga.h"

namespace pc {
namespace {

constexpr size_t kTextBytes = 32768;
constexpr size_t kFontBytes = 8192 * 8;

}  // namespace

bool FrameWatch::Changed(const Vga& vga) {
  std::array<uint8_t, 768> dac;
  for (int i = 0; i < 256; ++i) {
    const Rgb c = vga.Dac(i);
    dac[static_cast<size_t>(3 * i)] = c.r;
    dac[static_cast<size_t>(3 * i + 1)] = c.g;
    dac[static_cast<size_t>(3 * i + 2)] = c.b;
  }
  std::array<uint8_t, 32> crtc, attr;
  for (int i = 0; i < 32; ++i) {
    crtc[static_cast<size_t>(i)] = vga.Crtc(i);
    attr[static_cast<size_t>(i)] = vga.AttributeReg(i);
  }
  const uint8_t* text = vga.TextMemory();
  // Blinking matters only with the cursor on or a blinking cell in memory.
  bool blinks = !vga.CursorOff();
  if (!blinks && vga.BlinkEnabled()) {
    for (size_t i = 1; i < kTextBytes && !blinks; i += 2) blinks = vga.Blinks(text[i]);
  }
  const uint64_t frame = vga.FrameCount();
  const int phase = blinks ? Vga::CursorPhaseOn(frame) | Vga::TextPhaseOn(frame) << 1 : 0;
  const uint8_t* font = vga.FontPlane();
  const bool same = valid_ && phase == blinkPhase_ && dac == dac_ && crtc == crtc_ && attr == attr_ &&
                    std::equal(text, text + kTextBytes, text_.begin()) &&
                    std::equal(font, font + kFontBytes, font_.begin());
  if (same) {
    // The frame after a change is drawn too: latched registers (the preset row scan at frame
    // start, the start address at retrace) reach the picture a frame after they were written.
    const bool again = changedLast_;
    changedLast_ = false;
    return again;
  }
  changedLast_ = true;
  text_.assign(text, text + kTextBytes);
  font_.assign(font, font + kFontBytes);
  dac_ = dac;
  crtc_ = crtc;
  attr_ = attr;
  blinkPhase_ = phase;
  valid_ = true;
  return true;
}

}  // namespace pc
