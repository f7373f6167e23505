// What the VGA model draws: scan line addressing (start address, preset row scan, line
// compare, character height), the 9th dot, colours, blink and the hardware cursor.
#include <gtest/gtest.h>

#include <vector>

#include "pc/vga.h"

namespace {

using pc::Vga;

constexpr uint32_t kBlack = 0x000000, kGrey = 0xAAAAAA, kWhite = 0xFFFFFF, kBlue = 0x0000AA, kRed = 0xAA0000;

void OutCrtc(Vga& v, uint8_t index, uint8_t data) {
  v.Write(0x3D4, index, 0);
  v.Write(0x3D5, data, 0);
}

void SetLineCompare(Vga& v, int lc) {
  OutCrtc(v, 0x18, static_cast<uint8_t>(lc & 0xFF));
  OutCrtc(v, 0x07, static_cast<uint8_t>((v.Crtc(0x07) & ~0x10) | (lc >> 4 & 0x10)));
  OutCrtc(v, 0x09, static_cast<uint8_t>((v.Crtc(0x09) & ~0x40) | (lc >> 3 & 0x40)));
}

void SetStart(Vga& v, uint16_t cell) {
  OutCrtc(v, 0x0C, static_cast<uint8_t>(cell >> 8));
  OutCrtc(v, 0x0D, static_cast<uint8_t>(cell & 0xFF));
}

// Every video row r carries character 0x80 + r in cell 0, whose glyph repeats that code
// on each scan line, and character 1 in cell 1, whose scan line n reads n. Decoding the
// two cells of a rendered scan line tells which row and which row scan it shows.
class ScanLines : public ::testing::Test {
 protected:
  void SetUp() override {
    OutCrtc(v, 0x0A, 0x20);  // no cursor over the probe cells
    std::vector<uint8_t> font(256 * 32, 0);
    for (int n = 0; n < 32; ++n) font[32 + static_cast<size_t>(n)] = static_cast<uint8_t>(n);
    for (int c = 0x80; c < 0x100; ++c)
      for (int n = 0; n < 32; ++n) font[static_cast<size_t>(c * 32 + n)] = static_cast<uint8_t>(c);
    v.LoadFont(font.data(), 256, 0, 0, 32);
    uint8_t* mem = v.TextMemory();
    for (int r = 0; r < 128; ++r) {
      mem[r * 160] = static_cast<uint8_t>(0x80 + r);
      mem[r * 160 + 1] = 0x0F;
      mem[r * 160 + 2] = 0x01;
      mem[r * 160 + 3] = 0x0F;
    }
  }
  void Draw() { v.Render(pixels); }
  int Byte(int cell, int y) const {
    int b = 0;
    for (int k = 0; k < 8; ++k) b = b << 1 | (pixels[static_cast<size_t>(y * 720 + cell * 9 + k)] == kWhite);
    return b;
  }
  int Row(int y) const { return Byte(0, y) - 0x80; }
  int Scan(int y) const { return Byte(1, y); }

  Vga v;
  std::vector<uint32_t> pixels;
};

TEST_F(ScanLines, ModeThreeShowsTwentyFiveRowsOfSixteenLines) {
  Draw();
  ASSERT_EQ(pixels.size(), 720u * 400u);
  for (int y = 0; y < 400; ++y) {
    ASSERT_EQ(Row(y), y / 16) << "y " << y;
    ASSERT_EQ(Scan(y), y % 16) << "y " << y;
  }
}

TEST_F(ScanLines, LineCompareSplitsToRowZero) {
  struct Case { int lineCompare, y, row, scan; };
  const Case cases[] = {
      {383, 383, 23, 15}, {383, 384, 0, 0}, {383, 399, 0, 15},  // status row in the bottom 16 lines
      {399, 399, 24, 15},                                       // nothing of row 0
      {398, 398, 24, 14}, {398, 399, 0, 0},                     // one scan line of it
      {0, 0, 0, 0},       {0, 1, 0, 0},     {0, 17, 1, 0},
      {400, 399, 24, 15}, {511, 399, 24, 15},
  };
  for (const Case& c : cases) {
    SetLineCompare(v, c.lineCompare);
    SetStart(v, 80 * 3);  // the top area scrolled; the split still shows cell 0
    v.RetraceStart();
    Draw();
    const int top = c.y <= c.lineCompare ? 3 : 0;
    EXPECT_EQ(Row(c.y), c.row + top) << "compare " << c.lineCompare << " y " << c.y;
    EXPECT_EQ(Scan(c.y), c.scan) << "compare " << c.lineCompare << " y " << c.y;
  }
}

TEST_F(ScanLines, PresetRowScanSkipsTopLinesAndTakesEffectAtFrameStart) {
  OutCrtc(v, 0x08, 4);
  Draw();
  EXPECT_EQ(Scan(0), 0) << "not latched before the frame starts";
  v.FrameStart();
  Draw();
  struct Case { int y, row, scan; };
  for (const Case& c : {Case{0, 0, 4}, Case{11, 0, 15}, Case{12, 1, 0}, Case{399, 25, 3}}) {
    EXPECT_EQ(Row(c.y), c.row) << "y " << c.y;
    EXPECT_EQ(Scan(c.y), c.scan) << "y " << c.y;
  }
  SetLineCompare(v, 383);
  Draw();
  EXPECT_EQ(Row(384), 0);
  EXPECT_EQ(Scan(384), 0) << "the split part ignores the preset";
}

TEST_F(ScanLines, PresetPastCharacterHeightCountsOnToThirtyOne) {
  OutCrtc(v, 0x08, 20);
  v.FrameStart();
  Draw();
  EXPECT_EQ(Row(0), 0);
  EXPECT_EQ(Scan(0), 20);
  EXPECT_EQ(Scan(11), 31);
  EXPECT_EQ(Scan(12), 0);
  EXPECT_EQ(Row(12), 0) << "the wrap to 0 does not end the row";
  EXPECT_EQ(Row(28), 1);
}

TEST_F(ScanLines, StartAddressIsLatchedAtRetrace) {
  SetStart(v, 80 * 7);
  Draw();
  EXPECT_EQ(Row(0), 0) << "the frame in progress keeps its start";
  v.RetraceStart();
  SetStart(v, 80 * 9);  // written after the latch: next frame
  Draw();
  EXPECT_EQ(Row(0), 7);
  EXPECT_EQ(Row(399), 7 + 24);
}

TEST_F(ScanLines, StartAddressMidRowAndRowWidth) {
  SetStart(v, 80 * 2 + 79);  // last cell of row 2 is the first on screen
  v.RetraceStart();
  Draw();
  EXPECT_EQ(Byte(1, 0), 0x83) << "screen cell 1 is cell 0 of row 3";
  EXPECT_EQ(Byte(2, 5), 5);

  OutCrtc(v, 0x13, 80);  // 160 cells a screen row: every second video row
  SetStart(v, 0);
  v.RetraceStart();
  Draw();
  EXPECT_EQ(Row(16), 2);
  EXPECT_EQ(Row(32), 4);
}

TEST_F(ScanLines, CharacterHeightFromMaxScanLine) {
  OutCrtc(v, 0x09, 0x47);  // 8 lines a row
  Draw();
  EXPECT_EQ(Row(7), 0);
  EXPECT_EQ(Scan(7), 7);
  EXPECT_EQ(Row(8), 1);
  EXPECT_EQ(Scan(8), 0);
  EXPECT_EQ(Row(399), 49);
}

TEST_F(ScanLines, AddressesWrapInsideTheWindow) {
  SetStart(v, 0x4000 - 80);  // screen row 0 is the last 80 cells
  v.RetraceStart();
  Draw();
  EXPECT_EQ(Row(16), 0) << "screen row 1 starts at cell 0x4000, which is cell 0";
  std::vector<uint32_t> wrongSize(5);
  v.Render(wrongSize);
  EXPECT_EQ(wrongSize.size(), 720u * 400u);
}

// The text view takes each of its 25 rows from the row's first scan line, so a text
// capture and a picture of the same frame agree there while a row is part-scrolled and at
// the split, and the rows move only with the start address; the cursor is found among the
// rows so taken.
TEST_F(ScanLines, TextRowsAndCursorComeFromTheSameScanOutAsThePixels) {
  struct Case {
    const char* what;
    int preset, start, lineCompare, maxScan;
    int row0, row23, row24;  // the video rows text rows 0, 23 and 24 show
    int cursorRow;           // where the cursor on video row 4, column 5 shows (-1: not on screen)
  };
  const Case cases[] = {
      {"mode 3", 0, 0, 1023, 15, 0, 23, 24, 4},
      {"preset 4: rows keep their place", 4, 0, 1023, 15, 0, 23, 24, 4},
      {"preset 8", 8, 0, 1023, 15, 0, 23, 24, 4},
      {"preset 15: still the start address's rows", 15, 0, 1023, 15, 0, 23, 24, 4},
      {"start 3 rows on, split at 383", 0, 240, 383, 15, 3, 26, 0, 1},
      {"scrolled half a row above the split", 8, 240, 383, 15, 3, 26, 0, 1},
      {"split on row 24's first line", 0, 0, 384, 15, 0, 23, 24, 4},
      {"split just before row 24's first line", 0, 0, 383, 15, 0, 23, 0, 4},
      {"8-line characters", 0, 0, 1023, 7, 0, 46, 48, 2},
      {"start past video row 4", 0, 480, 1023, 15, 6, 29, 30, -1},
  };
  for (const Case& c : cases) {
    OutCrtc(v, 0x08, static_cast<uint8_t>(c.preset));
    OutCrtc(v, 0x09, static_cast<uint8_t>((v.Crtc(0x09) & 0xE0) | c.maxScan));
    SetLineCompare(v, c.lineCompare);
    SetStart(v, static_cast<uint16_t>(c.start));
    OutCrtc(v, 0x0A, 0x0D);  // cursor on, video row 4, column 5
    OutCrtc(v, 0x0E, (4 * 80 + 5) >> 8);
    OutCrtc(v, 0x0F, (4 * 80 + 5) & 0xFF);
    v.RetraceStart();
    v.FrameStart();
    const pc::ScanOut scan = v.Scan();
    v.Render(scan, pixels);
    const pc::TextScreen cells = v.Cells(scan);
    const auto rowOf = [&](int r) { return cells[static_cast<size_t>(r * 80)].ch - 0x80; };
    EXPECT_EQ(rowOf(0), c.row0) << c.what;
    EXPECT_EQ(rowOf(23), c.row23) << c.what;
    EXPECT_EQ(rowOf(24), c.row24) << c.what;
    for (int r = 0; r < 25; ++r) ASSERT_EQ(rowOf(r), Row(r * 16)) << c.what << ": text row " << r;
    const auto cursor = v.Cursor(scan);
    EXPECT_EQ(cursor ? cursor->row : -1, c.cursorRow) << c.what;
    if (cursor) {
      EXPECT_EQ(cursor->col, 5) << c.what;
    }
  }
  OutCrtc(v, 0x0A, 0x2D);
  EXPECT_FALSE(v.Cursor(v.Scan())) << "cursor off";
}

TEST_F(ScanLines, TheRetraceKeepsTheFrameItEndsAndLatchesTheNextStart) {
  SetStart(v, 80 * 7);
  OutCrtc(v, 0x08, 8);
  v.FrameStart();
  v.RetraceStart();  // ends a frame that started from cell 0 with the preset 8
  EXPECT_EQ(v.Shown().lines[0], (pc::ScanLine{0, 8}));
  EXPECT_EQ(v.Shown().frame, 0u);
  EXPECT_EQ(v.Scan().lines[0], (pc::ScanLine{80 * 7, 8}));
  EXPECT_EQ(v.Scan().frame, 1u);
  v.Render(v.Shown(), pixels);
  EXPECT_EQ(Row(0), 0);
  EXPECT_EQ(Scan(0), 8);
}

// One cell at the top left with a known glyph.
class Cell : public ::testing::Test {
 protected:
  void Put(uint8_t ch, uint8_t attr, const std::vector<uint8_t>& glyph) {
    v.LoadFont(glyph.data(), 1, ch, 0, 16);
    v.TextMemory()[0] = ch;
    v.TextMemory()[1] = attr;
  }
  uint32_t At(int x, int y) {
    v.Render(pixels);
    return pixels[static_cast<size_t>(y * 720 + x)];
  }
  void SetAttribute(int index, uint8_t value) {
    v.Read(0x3DA, 0);
    v.Write(0x3C0, static_cast<uint8_t>(index | 0x20), 0);
    v.Write(0x3C0, value, 0);
  }

  Vga v;
  std::vector<uint32_t> pixels;
};

TEST_F(Cell, NinthDotRule) {
  const std::vector<uint8_t> rightmost(16, 0x01);
  struct Case { uint8_t code; bool lineGraphics; uint32_t ninth; };
  const Case cases[] = {
      {0xC0, true, kGrey},  {0xC4, true, kGrey},  {0xDF, true, kGrey},  // line graphics repeat dot 8
      {0xC4, false, kBlue}, {0xDF, false, kBlue},                      // ... or not, with AR10 bit 2 off
      {0xBF, true, kBlue},  {0xE0, true, kBlue},  {0x41, true, kBlue},  // other codes: background
  };
  for (const Case& c : cases) {
    Put(c.code, 0x17, rightmost);
    SetAttribute(0x10, c.lineGraphics ? 0x0C : 0x08);
    EXPECT_EQ(At(7, 5), kGrey) << int{c.code};
    EXPECT_EQ(At(8, 5), c.ninth) << int{c.code} << " line graphics " << c.lineGraphics;
  }
}

TEST_F(Cell, GlyphBitsLeftmostFirst) {
  Put(0x41, 0x4F, std::vector<uint8_t>(16, 0xA0));
  const uint32_t want[9] = {kWhite, kRed, kWhite, kRed, kRed, kRed, kRed, kRed, kRed};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(At(x, 3), want[x]) << "dot " << x;
}

TEST_F(Cell, BlinkSixteenFramesOnSixteenOff) {
  Put(0xDB, 0x9E, std::vector<uint8_t>(16, 0xFF));  // blinking yellow on blue
  for (int frame = 0; frame < 64; ++frame) {
    const bool shown = (frame / 16) % 2 == 0;
    EXPECT_EQ(At(0, 0), shown ? 0xFFFF55u : kBlue) << "frame " << frame;
    v.RetraceStart();
  }
}

TEST_F(Cell, BlinkBitIsBrightBackgroundWithBlinkOff) {
  Put(0x20, 0xF0, std::vector<uint8_t>(16, 0x00));
  EXPECT_EQ(At(0, 0), kGrey) << "blink on: background from bits 4-6";
  SetAttribute(0x10, 0x04);
  for (int frame = 0; frame < 32; ++frame, v.RetraceStart()) ASSERT_EQ(At(0, 0), kWhite) << frame;
  Put(0xDB, 0x8E, std::vector<uint8_t>(16, 0xFF));
  for (int frame = 0; frame < 32; ++frame, v.RetraceStart()) ASSERT_EQ(At(0, 0), 0xFFFF55u) << frame;
}

TEST(VgaColour, NibblesThroughPaletteAndDac) {
  Vga v;
  struct Case { int nibble; uint32_t rgb; };
  const Case cases[] = {{0, 0x000000}, {1, 0x0000AA}, {6, 0xAA5500}, {7, 0xAAAAAA},
                        {8, 0x555555}, {9, 0x5555FF}, {14, 0xFFFF55}, {15, 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(v.ColourOf(c.nibble), c.rgb) << c.nibble;

  // Six bits to eight as (c * 255 + 31) / 63.
  struct Level { uint8_t six, eight; };
  for (const Level& l : {Level{0, 0}, Level{1, 4}, Level{8, 32}, Level{32, 130}, Level{62, 251}, Level{63, 255}}) {
    v.Write(0x3C8, 1, 0);
    v.Write(0x3C9, l.six, 0);
    v.Write(0x3C9, 0, 0);
    v.Write(0x3C9, 0, 0);
    EXPECT_EQ(v.ColourOf(1), uint32_t{l.eight} << 16) << int{l.six};
  }
}

TEST(VgaColour, ColourSelectAndPaletteBits) {
  Vga v;
  const auto setAttr = [&v](int index, uint8_t value) {
    v.Read(0x3DA, 0);
    v.Write(0x3C0, static_cast<uint8_t>(index), 0);
    v.Write(0x3C0, value, 0);
  };
  v.Write(0x3C8, 0x41, 0);
  for (int c : {10, 20, 30}) v.Write(0x3C9, static_cast<uint8_t>(c), 0);
  v.Write(0x3C8, 0x51, 0);
  for (int c : {63, 0, 0}) v.Write(0x3C9, static_cast<uint8_t>(c), 0);

  setAttr(0x14, 0x04);  // DAC bits 6-7 = 01: nibble 1 -> entry 0x41
  EXPECT_EQ(v.ColourOf(1), 0x285179u);
  setAttr(0x10, 0x8C);  // palette bits 4-5 from AR14 too: 0x40 | 0x00 | 1
  EXPECT_EQ(v.ColourOf(1), 0x285179u);
  setAttr(0x14, 0x05);  // ... = 0x51
  EXPECT_EQ(v.ColourOf(1), 0xFF0000u);
  setAttr(0x10, 0x0C);
  setAttr(0x14, 0x00);
  setAttr(0x12, 0x07);  // plane 3 disabled: nibble 15 shows as 7
  EXPECT_EQ(v.ColourOf(15), 0xAAAAAAu);
}

TEST_F(Cell, CursorShapeBlinkAndHiding) {
  // Cursor on cell 83 (row 1, column 3) of a blank grey-on-black screen.
  OutCrtc(v, 0x0E, 0);
  OutCrtc(v, 0x0F, 83);
  const int x = 3 * 9, row = 16;
  struct Case { uint8_t start, end; int line; bool drawn; };
  const Case cases[] = {
      {0x0D, 0x0E, 13, true}, {0x0D, 0x0E, 14, true}, {0x0D, 0x0E, 12, false}, {0x0D, 0x0E, 15, false},
      {0x00, 0x0F, 0, true},  {0x00, 0x0F, 15, true},                                   // full block
      {0x2D, 0x0E, 13, false}, {0x20, 0x0F, 8, false},                                  // bit 5: off
      {0x0E, 0x0D, 13, false},                                                          // start past end
  };
  for (const Case& c : cases) {
    OutCrtc(v, 0x0A, c.start);
    OutCrtc(v, 0x0B, c.end);
    EXPECT_EQ(At(x, row + c.line), c.drawn ? kGrey : kBlack)
        << std::hex << int{c.start} << "-" << int{c.end} << " line " << std::dec << c.line;
    EXPECT_EQ(At(x + 8, row + c.line), c.drawn ? kGrey : kBlack) << "all nine dots";
    EXPECT_EQ(At(x - 1, row + c.line), kBlack) << "only that cell";
  }
}

TEST_F(Cell, CursorBlinksEightOnEightOffInTheCellForeground) {
  OutCrtc(v, 0x0F, 0);
  v.TextMemory()[1] = 0x1C;  // light red on blue
  for (int frame = 0; frame < 32; ++frame, v.RetraceStart())
    EXPECT_EQ(At(4, 13), (frame / 8) % 2 == 0 ? 0xFF5555u : kBlue) << "frame " << frame;
}

TEST_F(Cell, CursorLocationIsAMemoryAddress) {
  OutCrtc(v, 0x0F, 85);  // row 1, column 5 of video memory
  SetStart(v, 80);
  for (int i = 0; i < 16; ++i) v.RetraceStart();  // start latched; cursor back in its on phase
  EXPECT_EQ(At(5 * 9, 13), kGrey) << "video row 1 is now the top row";
  EXPECT_EQ(At(5 * 9, 16 + 13), kBlack);
}

}  // namespace
