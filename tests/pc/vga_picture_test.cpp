// The kept picture: drawing a frame redraws only the scan lines whose picture changed, and
// the pixels are always those of a whole render of the same scan-out.
#include <gtest/gtest.h>

#include <vector>

#include "pc/vga.h"

namespace pc {

static void PrintTo(const LineSpan& s, std::ostream* os) { *os << "[" << s.first << ", " << s.end << ")"; }

namespace {

void OutCrtc(Vga& v, uint8_t index, uint8_t data) {
  v.Write(0x3D4, index, 0);
  v.Write(0x3D5, data, 0);
}

void SetDac(Vga& v, int entry, uint8_t r, uint8_t g, uint8_t b) {
  v.Write(0x3C8, static_cast<uint8_t>(entry), 0);
  for (uint8_t c : {r, g, b}) v.Write(0x3C9, c, 0);
}

// The first scan line where two pictures differ, or -1.
int FirstDifferentLine(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i / Vga::kWidth);
  }
  return -1;
}

// Mode 3 with every text row telling itself apart: row r holds 'A' + r in cell 0, and row 5
// a blinking cell; the cursor off unless a case turns it on.
class KeptPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    v.SetMode3();
    v.SetCursorOff(true);
    for (int r = 0; r < 64; ++r) v.TextMemory()[r * 160] = static_cast<uint8_t>('A' + r % 26);
    v.TextMemory()[5 * 160 + 2 * 40] = '*';
    v.TextMemory()[5 * 160 + 2 * 40 + 1] = 0x8E;
  }

  // One frame: its start and retrace, then the kept picture drawn for it, which must equal a
  // whole render, and must have kept every line outside the span it says it drew.
  LineSpan Frame() {
    v.FrameStart();
    v.RetraceStart();
    const std::vector<uint32_t> before = picture.Pixels();
    const LineSpan span = v.Render(v.Shown(), picture);
    v.Render(v.Shown(), whole);
    EXPECT_EQ(FirstDifferentLine(picture.Pixels(), whole), -1) << "frame " << v.Shown().frame;
    if (!before.empty()) {
      for (int y = 0; y < Vga::kHeight; ++y) {
        if (y >= span.first && y < span.end) continue;
        const auto line = [&](const std::vector<uint32_t>& p) {
          return std::vector<uint32_t>(p.begin() + y * Vga::kWidth, p.begin() + (y + 1) * Vga::kWidth);
        };
        EXPECT_EQ(line(picture.Pixels()), line(before)) << "line " << y << " changed outside the span";
      }
    }
    return span;
  }

  Vga v;
  Picture picture;
  std::vector<uint32_t> whole;
};

// Each change is drawn once, on the frame that first shows it, in the lines that show it.
TEST_F(KeptPicture, EachChangeRedrawsTheLinesThatShowItOnce) {
  struct Case {
    const char* what;
    void (*change)(Vga&);
    LineSpan first, second;  // drawn on the next frame and the one after
  };
  const Case cases[] = {
      {"a character of the bottom row", [](Vga& vga) { vga.TextMemory()[2 * 1999] = 'x'; }, {384, 400}, {}},
      {"an attribute of row 3", [](Vga& vga) { vga.TextMemory()[3 * 160 + 21] = 0x1F; }, {48, 64}, {}},
      {"a cell no scan line shows", [](Vga& vga) { vga.TextMemory()[32767] = 0x42; }, {}, {}},
      {"the DAC entry of colour 7", [](Vga& vga) { SetDac(vga, 7, 1, 2, 3); }, {0, 400}, {}},
      {"the DAC entry of the bright yellow blinking cell", [](Vga& vga) { SetDac(vga, 0x3E, 9, 9, 9); }, {80, 96}, {}},
      {"a DAC entry no colour uses", [](Vga& vga) { SetDac(vga, 9, 9, 9, 9); }, {}, {}},
      {"the start address, latched at the retrace", [](Vga& vga) { OutCrtc(vga, 0x0D, 80); }, {}, {0, 400}},
      {"the preset row scan, latched at frame start", [](Vga& vga) { OutCrtc(vga, 0x08, 4); }, {0, 400}, {}},
      {"the line compare, the split from line 384 on", [](Vga& vga) {
         OutCrtc(vga, 0x18, 0x7F);  // 383 with the overflow's bit 8 of mode 3
         vga.SetCrtc(0x09, static_cast<uint8_t>(vga.Crtc(0x09) & ~0x40));
       },
       {384, 400}, {}},
      {"glyph line 3 of the space", [](Vga& vga) {
         uint8_t glyph[16] = {};
         glyph[3] = 0xFF;
         vga.LoadFont(glyph, 1, ' ', 0, 16);
       },
       {3, 388}, {}},
      {"a glyph of a block not shown", [](Vga& vga) {
         const uint8_t glyph[16] = {0xFF};
         vga.LoadFont(glyph, 1, 'A', 1, 16);
       },
       {}, {}},
      {"the cursor turned on in row 2", [](Vga& vga) {
         vga.SetCursorLocation(2 * 80 + 7);
         vga.SetCursorOff(false);
       },
       {45, 47}, {}},
      {"the line graphics bit", [](Vga& vga) {
         (void)vga.Read(0x3DA, 0);
         vga.Write(0x3C0, 0x30, 0);
         vga.Write(0x3C0, 0x08, 0);
       },
       {0, 400}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v = Vga();
    picture = Picture();
    SetUp();
    EXPECT_EQ(Frame(), (LineSpan{0, 400})) << "the first frame draws everything";
    EXPECT_EQ(Frame(), LineSpan{}) << "a still picture draws nothing";
    c.change(v);
    EXPECT_EQ(Frame(), c.first);
    EXPECT_EQ(Frame(), c.second);
    EXPECT_EQ(Frame(), LineSpan{});
  }
}

// Time alone turns the cursor every 8 frames and the blinking text every 16.
TEST_F(KeptPicture, BlinkPhasesRedrawTheCursorAndTheBlinkingRow) {
  v.SetCursorLocation(0);
  v.SetCursorOff(false);  // glyph lines 13 and 14 of row 0
  std::vector<std::pair<uint64_t, LineSpan>> drawn;
  for (int f = 0; f < 34; ++f) {
    const LineSpan span = Frame();
    if (!span.Empty() && f > 0) drawn.emplace_back(v.Shown().frame, span);
  }
  const std::vector<std::pair<uint64_t, LineSpan>> expected = {
      {8, {13, 15}}, {16, {13, 96}}, {24, {13, 15}}, {32, {13, 96}}};
  EXPECT_EQ(drawn, expected);
}

// A run of what a program does to the screen: every frame equals a whole render.
TEST_F(KeptPicture, EqualsAWholeRenderThroughScrollFadeFontBlinkAndCursor) {
  v.SetCursorLocation(3 * 80 + 10);
  v.SetCursorOff(false);
  OutCrtc(v, 0x18, 0x7F);  // a status row under the split, as the viewer has it
  v.SetCrtc(0x09, static_cast<uint8_t>(v.Crtc(0x09) & ~0x40));
  Frame();
  // A smooth scroll down two rows, 4 scan lines a frame.
  for (int step = 1; step <= 8; ++step) {
    OutCrtc(v, 0x08, static_cast<uint8_t>(step * 4 % 16));
    if (step % 4 == 0) OutCrtc(v, 0x0D, static_cast<uint8_t>(step / 4 * 80));
    const LineSpan span = Frame();
    EXPECT_LT(span.end, 385) << "the status row under the split stands still";
  }
  // A fade of the whole DAC to black.
  for (int level = 63; level >= 0; level -= 9) {
    for (int e = 0; e < 64; ++e) SetDac(v, e, static_cast<uint8_t>(level), static_cast<uint8_t>(level / 2), 0);
    Frame();
  }
  for (int e = 0; e < 64; ++e) SetDac(v, e, static_cast<uint8_t>(e), static_cast<uint8_t>(63 - e), 20);
  // A font loaded one glyph at a time, the cursor moving meanwhile, the blink turning.
  for (int g = 0; g < 40; ++g) {
    uint8_t glyph[16];
    for (int r = 0; r < 16; ++r) glyph[r] = static_cast<uint8_t>((g * 37 + r * 11) | 0x81);
    v.LoadFont(glyph, 1, 'A' + g % 26, 0, 16);
    v.SetCursorLocation(static_cast<uint16_t>(v.CursorLocation() + 81));
    if (g == 20) v.TextMemory()[9 * 160 + 1] = 0x9F;
    Frame();
  }
  // The status row rising, text written under it, a scroll back up.
  for (int lc = 383; lc >= 360; lc -= 3) {
    OutCrtc(v, 0x18, static_cast<uint8_t>(lc & 0xFF));
    v.TextMemory()[2 * (lc % 80)] = static_cast<uint8_t>(lc);
    Frame();
  }
  for (int step = 7; step >= 0; --step) {
    OutCrtc(v, 0x08, static_cast<uint8_t>(step * 4 % 16));
    if (step % 4 == 3) OutCrtc(v, 0x0D, static_cast<uint8_t>(step / 4 * 80));
    Frame();
  }
}

}  // namespace
}  // namespace pc
