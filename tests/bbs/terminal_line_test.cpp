// Output as synchronized updates over a line that takes only a few bytes at a time.
#include <string>

#include <gtest/gtest.h>

#include "bbs/terminal.h"

namespace {

// Updates given to a line that takes 0, 1, ... up to 16 bytes a send in turn, so that it takes parts of the
// updates and every part of their markers: what it took is each update whole, between its own markers.
TEST(SynchronizedUpdates, AnUpdateTakenInPartsStaysOneUpdate) {
  for (size_t step = 1; step <= 16; ++step) {
    std::string line, expected;
    size_t turn = 0;
    const auto send = [&](std::string_view bytes) {
      const size_t n = std::min(bytes.size(), turn++ % (step + 1));
      line.append(bytes.substr(0, n));
      return static_cast<ssize_t>(n);
    };
    bbs::SynchronizedUpdates updates;
    for (int i = 0; i < 20; ++i) {
      const std::string update = "update " + std::to_string(i);
      expected += "\x1b[?2026h" + update + "\x1b[?2026l";
      for (size_t taken = 0; taken < update.size();) {
        const ssize_t n = updates.Send(std::string_view(update).substr(taken), send);
        ASSERT_GE(n, 0);
        taken += static_cast<size_t>(n);
      }
    }
    while (!updates.Rest().empty()) updates.Send("", send);  // the rest of the last end marker
    EXPECT_EQ(testing::PrintToString(line), testing::PrintToString(expected)) << "step " << step;
  }
}

TEST(SynchronizedUpdates, ALineThatHasGoneSaysSo) {
  bbs::SynchronizedUpdates updates;
  EXPECT_EQ(updates.Send("frame", [](std::string_view) { return ssize_t{-1}; }), -1);
}

}  // namespace
