#include "pc/frame_watch.h"

#include <gtest/gtest.h>

#include "pc/vga.h"

namespace pc {
namespace {

// Each change to the VGA that alters the picture must be seen; a still VGA must not be.
TEST(FrameWatch, SeesEveryChangeThatAltersThePicture) {
  struct Case {
    const char* what;
    void (*change)(Vga&);
  };
  const Case cases[] = {
      {"a character", [](Vga& v) { v.TextMemory()[2 * 1999] = 'x'; }},
      {"an attribute", [](Vga& v) { v.TextMemory()[1] = 0x1F; }},
      {"far in video memory", [](Vga& v) { v.TextMemory()[32767] = 0x42; }},
      {"a DAC entry", [](Vga& v) {
         v.Write(0x3C8, 7, 0);
         for (int i = 0; i < 3; ++i) v.Write(0x3C9, 0, 0);
       }},
      {"a CRTC register", [](Vga& v) { v.SetCrtc(0x0D, 80); }},
      {"a glyph", [](Vga& v) {
         const uint8_t glyph[16] = {0xFF};
         v.LoadFont(glyph, 1, 65, 0, 16);
       }},
  };
  for (const Case& c : cases) {
    Vga vga;
    vga.SetMode3();
    vga.SetCrtc(0x0A, 0x20);  // cursor off, so only the change counts
    FrameWatch watch;
    EXPECT_TRUE(watch.Changed(vga)) << "first frame";
    EXPECT_TRUE(watch.Changed(vga)) << "the frame after it";
    for (int f = 0; f < 40; ++f) vga.RetraceStart();
    EXPECT_FALSE(watch.Changed(vga)) << c.what << ": nothing changed yet";
    c.change(vga);
    EXPECT_TRUE(watch.Changed(vga)) << c.what;
    EXPECT_TRUE(watch.Changed(vga)) << c.what << ": the frame after the change";
    EXPECT_FALSE(watch.Changed(vga)) << c.what << ": then still";
  }
}

TEST(FrameWatch, BlinkingNeedsAFreshFrameWhenItsPhaseTurns) {
  Vga vga;
  vga.SetMode3();
  vga.SetCrtc(0x0A, 0x20);
  vga.TextMemory()[1] = 0x87;  // a blinking cell
  FrameWatch watch;
  watch.Changed(vga);
  watch.Changed(vga);
  int changes = 0;
  for (int f = 0; f < 32; ++f) {
    vga.RetraceStart();
    changes += watch.Changed(vga);
  }
  EXPECT_EQ(changes, 7);  // frames 8, 16, 24 and 32, and the frames after the first three
}

}  // namespace
}  // namespace pc
