// The level meter over set levels: each level's character and colour, the two places of
// each channel's cell, and nothing else of video memory touched.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "apply/meter.h"
#include "apply/player/player.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

struct LevelCell {
  uint8_t level, ch, attr;
};

// Two calls' worth of nine channels: every level 0..15, two past it and the silent 255.
constexpr std::array<std::array<LevelCell, 9>, 2> kLevels = {{
    {{{0, 0x20, 19}, {1, 0x20, 19}, {2, 0x20, 19}, {3, 0xFA, 19}, {4, 0xFA, 19}, {5, 0xF9, 19}, {6, 0xF9, 19},
      {7, 0x2D, 19}, {8, 0x2D, 19}}},
    {{{9, 0x07, 19}, {10, 0x07, 19}, {11, 0x04, 19}, {12, 0x04, 19}, {13, 0xFE, 27}, {15, 0xFE, 27},
      {16, 0xFE, 27}, {254, 0xFE, 27}, {255, 0x20, 27}}},
}};

// How many waits for a blank the reads of Input Status 1 make: each reads until a blank bit
// (0-2) is set, then until the retrace bit (3) is clear. -1 when the reads end inside one.
int BlankWaits(const std::vector<PortWrite>& reads, size_t from, size_t to) {
  int waits = 0;
  for (size_t i = from; i < to;) {
    while (i < to && (reads[i].value & 0x07) == 0) ++i;
    if (i++ == to) return -1;
    while (i < to && (reads[i].value & 0x08) != 0) ++i;
    if (i++ == to) return -1;
    ++waits;
  }
  return waits;
}

// Each call waits for a blank twice (before the status copy and before the cells go out),
// here started in the vertical retrace, where the first wait lasts until it ends.
TEST(LevelMeter, EachLevelsCellAtColumnsCAnd79MinusC) {
  for (const auto& channels : kLevels) {
    RunPlan plan;
    plan.traceReads = plan.traceStatus = true;
    Rig rig(plan);
    std::vector<uint8_t> before, after;
    size_t readsBefore = 0, readsAfter = 0;
    RunBody(rig, [&] {
      uint8_t* mem = dos::VideoMemory();
      for (uint32_t i = 0; i < dos::kVideoSize; ++i) mem[i] = static_cast<uint8_t>(i * 7 + 1);
      before.assign(mem, mem + dos::kVideoSize);
      for (int ch = 0; ch < kChannels; ++ch) PlayerStatus.level[ch] = channels[static_cast<size_t>(ch)].level;
      while ((dos::InPortB(0x3DA) & 0x08) == 0) {
      }
      readsBefore = rig.reads.size();
      UpdateLevelMeter();
      readsAfter = rig.reads.size();
      after.assign(mem, mem + dos::kVideoSize);
    });
    EXPECT_EQ(BlankWaits(rig.reads, readsBefore, readsAfter), 2);
    std::vector<uint8_t> want = before;
    for (int c = 1; c <= 9; ++c) {
      const LevelCell& cell = channels[static_cast<size_t>(c - 1)];
      for (const int col : {c, 79 - c}) {
        want[static_cast<size_t>(2 * col)] = cell.ch;
        want[static_cast<size_t>(2 * col + 1)] = cell.attr;
      }
    }
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(after[i], want[i]) << "offset " << i << " (row " << i / 160 << ", column " << i % 160 / 2 << ")";
    }
    for (int ch = 0; ch < kChannels; ++ch) EXPECT_EQ(MeterStatus.level[ch], channels[static_cast<size_t>(ch)].level);
  }
}

}  // namespace
}  // namespace applytest
