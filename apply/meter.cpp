#include "apply/meter.h"

#include "apply/display/crtc.h"
#include "apply/shared.h"
#include "pc/dos.h"

PlayerStatusBlock MeterStatus;

namespace {

constexpr uint8_t kBlank = 0x20;

// Each level above a bound takes that bound's character; the later bounds win.
struct Step {
  uint8_t above, ch;
};
constexpr Step kSteps[] = {{2, 0xFA}, {4, 0xF9}, {6, 0x2D}, {8, 0x07}, {10, 0x04}, {12, 0xFE}};
constexpr uint8_t kLoudAbove = 12;
constexpr uint8_t kSilent = 255;  // fallen below 0, or no note yet

uint8_t meterCells[kChannels][2];  // character, attribute of cells 1..9

}  // namespace

// Cell c shows channel c - 1 at row 0, columns c and 79 - c; columns 10..69 stay as they are.
void UpdateLevelMeter() {
  WaitBlank();
  PlayerReadStatus(&MeterStatus);
  for (int c = 1; c <= kChannels; ++c) {
    const uint8_t level = MeterStatus.level[c - 1];
    uint8_t ch = kBlank, attr = kIndicatorRest;
    for (const Step& s : kSteps)
      if (level > s.above) ch = s.ch;
    if (level > kLoudAbove) attr = kIndicatorLit;  // loud
    if (level == kSilent) ch = kBlank;
    meterCells[c - 1][0] = ch;
    meterCells[c - 1][1] = attr;
  }
  WaitBlank();
  uint8_t* row0 = dos::VideoMemory();
  for (int c = 1; c <= kChannels; ++c) {
    row0[2 * c] = meterCells[c - 1][0];
    row0[2 * c + 1] = meterCells[c - 1][1];
    row0[2 * (79 - c)] = meterCells[c - 1][0];
    row0[2 * (79 - c) + 1] = meterCells[c - 1][1];
  }
}
