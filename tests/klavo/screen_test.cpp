// VTXUNiT's screen wipe and file show against the recording host: the effect each seconds value and draw
// picks, each effect's calls, and the show's three calls.
#include <gtest/gtest.h>

#include "klavo/unit/vtxunit.h"
#include "sequence.h"

namespace {

Seq Step() { return Seq() << "HostClearToEol()" << "HostDelay(70)"; }

Seq Effect(int effect) {
  Seq s;
  if (effect == 0)
    for (int row = 1; row <= 24; ++row) s.Cursor(1, row) << Step();
  if (effect == 1)
    for (int row = 24; row >= 1; --row) s.Cursor(1, row) << Step();
  if (effect == 2) {
    s.Cursor(1, 24);
    for (int i = 0; i < 24; ++i) s << Print("\n") << "HostDelay(70)";
  }
  return s;
}

TEST(Screen, WipeScreenPicksTheEffectOfItsLastDraw) {
  struct Case {
    const char* what;
    int16_t seconds;
    std::vector<int16_t> randoms;
    int effect;
  } cases[] = {
      {"second 1 draws one number", 1, {4}, 1},
      {"the last of the draws counts", 2, {2, 3}, 0},
      {"scroll out", 3, {0, 0, 5}, 2},
      {"second 59", 59, {7}, 1},
      {"second 0 draws nothing: top down", 0, {2}, 0},
      {"a negative draw still picks an effect", 1, {-1}, 2},
  };
  for (const Case& c : cases) {
    HostContext h;
    h.seconds = c.seconds;
    h.randoms = c.randoms;
    InstallRecordingHost(h);
    WipeScreen();
    Seq expected;
    expected << "HostTime(null)" << "HostLocalTime(1000000)" << BgBlack();
    expected.Times("HostRandom()", c.seconds);
    expected << Effect(c.effect);
    EXPECT_EQ(CallStrings(h), expected.v) << c.what;
  }
}

TEST(Screen, ShowFileIsBeginShowEnd) {
  HostContext h;
  InstallRecordingHost(h);
  ShowFile("NEWS.ANS");
  EXPECT_EQ(CallStrings(h), (Seq() << "HostBeginShow()" << "HostShowFile(NEWS.ANS, )" << "HostEndShow()").v);
}

}  // namespace
