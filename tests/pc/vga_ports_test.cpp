// Register-level behaviour of the VGA model: DAC, CRT controller, attribute controller,
// Input Status 1 timing, mode set and font loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/rom_font.h"
#include "pc/vga.h"

namespace {

using pc::Vga;
using pc::VgaTiming;

void Out(Vga& v, uint16_t port, uint8_t value) { v.Write(port, value, 0); }
uint8_t In(Vga& v, uint16_t port) { return v.Read(port, 0); }

// The byte pair a 16-bit OUT to 0x3D4 turns into.
void OutCrtcWord(Vga& v, uint8_t index, uint8_t data) {
  Out(v, 0x3D4, index);
  Out(v, 0x3D5, data);
}

TEST(VgaDac, WritesAutoIncrementEveryThirdByteAndKeepSixBits) {
  Vga v;
  Out(v, 0x3C8, 5);
  for (int b : {1, 2, 3, 0x40 | 4, 0xFF, 6}) Out(v, 0x3C9, static_cast<uint8_t>(b));
  EXPECT_EQ(In(v, 0x3C8), 7) << "write index after two entries";
  const pc::Rgb e5 = v.Dac(5), e6 = v.Dac(6);
  EXPECT_EQ((std::vector<int>{e5.r, e5.g, e5.b, e6.r, e6.g, e6.b}), (std::vector<int>{1, 2, 3, 4, 0x3F, 6}));

  Out(v, 0x3C7, 5);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(In(v, 0x3C9));
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 4, 0x3F, 6}));
}

TEST(VgaDac, ReadAndWriteIndexesAreSeparate) {
  Vga v;
  Out(v, 0x3C7, 10);  // read entry 10: green 42, blue 21
  Out(v, 0x3C8, 200);
  EXPECT_EQ(In(v, 0x3C8), 200);
  Out(v, 0x3C9, 10);
  EXPECT_EQ(In(v, 0x3C9), 0);  // a read between the writes takes nothing from the write side
  Out(v, 0x3C9, 20);
  EXPECT_EQ(In(v, 0x3C9), 42);
  Out(v, 0x3C9, 30);
  EXPECT_EQ(In(v, 0x3C9), 21);
  EXPECT_EQ(In(v, 0x3C9), 0) << "read side moved on to entry 11: (0, 42, 63)";
  EXPECT_EQ(In(v, 0x3C9), 42);
  const pc::Rgb e = v.Dac(200);
  EXPECT_EQ((std::vector<int>{e.r, e.g, e.b}), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(In(v, 0x3C8), 201);
}

TEST(VgaDac, StatePortTellsWhichIndexWasSetLast) {
  Vga v;
  Out(v, 0x3C7, 1);
  EXPECT_EQ(In(v, 0x3C7), 0x03);
  Out(v, 0x3C8, 1);
  EXPECT_EQ(In(v, 0x3C7), 0x00);
}

TEST(VgaDac, IndexesWrapFromEntry255ToEntry0) {
  Vga v;
  Out(v, 0x3C8, 255);
  for (int i = 0; i < 6; ++i) Out(v, 0x3C9, 7);
  EXPECT_EQ(v.Dac(255).b, 7);
  EXPECT_EQ(v.Dac(0).r, 7);
  EXPECT_EQ(In(v, 0x3C8), 1);
}

TEST(VgaDac, DefaultPaletteIsTheEgaSchemeThenBlack) {
  Vga v;
  struct Case { int entry, r, g, b; };
  const Case cases[] = {
      {0, 0, 0, 0},     {1, 0, 0, 42},    {2, 0, 42, 0},   {4, 42, 0, 0},   {7, 42, 42, 42},
      {0x14, 42, 21, 0}, {0x38, 21, 21, 21}, {0x3F, 63, 63, 63}, {0x3C, 63, 21, 21}, {64, 0, 0, 0}, {255, 0, 0, 0},
      {0x08, 0, 0, 21}, {0x10, 0, 21, 0}, {0x20, 21, 0, 0},  // the low-intensity bits alone
  };
  for (const Case& c : cases) {
    const pc::Rgb e = v.Dac(c.entry);
    EXPECT_EQ((std::vector<int>{e.r, e.g, e.b}), (std::vector<int>{c.r, c.g, c.b})) << "entry " << c.entry;
  }
  for (int i = 64; i < 256; ++i) EXPECT_EQ(v.Dac(i).r + v.Dac(i).g + v.Dac(i).b, 0) << "entry " << i;
}

TEST(VgaCrtc, IndexThenDataByteWritesAndReadsBack) {
  Vga v;
  OutCrtcWord(v, 0x0C, 0x12);
  OutCrtcWord(v, 0x0D, 0x34);
  OutCrtcWord(v, 0x18, 0x7F);
  EXPECT_EQ(v.Crtc(0x0C), 0x12);
  EXPECT_EQ(v.Crtc(0x0D), 0x34);
  EXPECT_EQ(v.Crtc(0x18), 0x7F);
  Out(v, 0x3D4, 0x0D);
  EXPECT_EQ(In(v, 0x3D4), 0x0D);
  EXPECT_EQ(In(v, 0x3D5), 0x34);
}

TEST(VgaCrtc, ReadModifyWriteOfOverflowAndMaxScanLine) {
  Vga v;
  // Line compare 383: 0x7F, overflow bit 4 set, max scan line bit 6 clear.
  OutCrtcWord(v, 0x18, 0x7F);
  Out(v, 0x3D4, 0x07);
  Out(v, 0x3D5, static_cast<uint8_t>(In(v, 0x3D5) | 0x10));
  Out(v, 0x3D4, 0x09);
  Out(v, 0x3D5, static_cast<uint8_t>(In(v, 0x3D5) & ~0x40));
  EXPECT_EQ(v.Crtc(0x07), 0x1F);
  EXPECT_EQ(v.Crtc(0x09), 0x0F);
}

TEST(VgaCrtc, ProtectBitLeavesOnlyLineCompareBitOfOverflowWritable) {
  Vga v;  // mode 3 sets CRTC 11 bit 7
  OutCrtcWord(v, 0x00, 0x11);
  OutCrtcWord(v, 0x07, 0x00);
  EXPECT_EQ(v.Crtc(0x00), 0x5F);
  EXPECT_EQ(v.Crtc(0x07), 0x0F) << "bit 4 cleared, the rest protected";
  OutCrtcWord(v, 0x11, 0x0E);
  OutCrtcWord(v, 0x00, 0x11);
  EXPECT_EQ(v.Crtc(0x00), 0x11);
}

TEST(VgaCrtc, IndexesPastTheLastRegisterReadOpenBusAndStoreNothing) {
  Vga v;
  OutCrtcWord(v, 0x19, 0x55);
  EXPECT_EQ(In(v, 0x3D5), 0xFF);
  OutCrtcWord(v, 0x38, 0x55);  // must not alias register 0x18
  EXPECT_EQ(v.Crtc(0x18), 0xFF);
}

TEST(VgaAttribute, IndexDataFlipFlopAndStatusReadReset) {
  Vga v;
  In(v, 0x3DA);
  Out(v, 0x3C0, 0x21);  // index 1, palette source kept with the display
  Out(v, 0x3C0, 0xFF);
  EXPECT_EQ(v.AttributeReg(1), 0x3F) << "palette registers hold six bits";
  EXPECT_EQ(In(v, 0x3C0), 0x21);
  EXPECT_EQ(In(v, 0x3C1), 0x3F);

  Out(v, 0x3C0, 0x22);  // index 2 ...
  In(v, 0x3DA);         // ... abandoned: the flip-flop is back at index
  Out(v, 0x3C0, 0x34);  // index 0x14
  Out(v, 0x3C0, 0x0C);
  EXPECT_EQ(v.AttributeReg(2), 0x02);
  EXPECT_EQ(v.AttributeReg(0x14), 0x0C);
}

TEST(VgaStatus, OneFrameOfBlankingAndRetrace) {
  // Walk two frames in 10 ns steps and collect the runs of bit 3 and bit 0.
  struct Run { uint64_t start, length; };
  std::vector<Run> retrace, blank;
  constexpr uint64_t kStep = 10, kEnd = 2 * VgaTiming::kFrameNs;
  uint8_t last = Vga::StatusAt(0);
  uint64_t rise3 = 0, rise0 = 0;
  bool other = false;
  for (uint64_t t = kStep; t < kEnd; t += kStep) {
    const uint8_t s = Vga::StatusAt(t);
    other |= (s & ~0x09) != 0;
    if ((s & 8) && !(last & 8)) rise3 = t;
    if (!(s & 8) && (last & 8)) retrace.push_back({rise3, t - rise3});
    if ((s & 1) && !(last & 1)) rise0 = t;
    if (!(s & 1) && (last & 1)) blank.push_back({rise0, t - rise0});
    last = s;
  }
  EXPECT_FALSE(other) << "only bits 0 and 3 are ever set";

  ASSERT_EQ(retrace.size(), 2u) << "one retrace a frame";
  for (const Run& r : retrace) {
    EXPECT_NEAR(static_cast<double>(r.length), 63556, kStep) << "two scan lines";
    EXPECT_NEAR(static_cast<double>(r.start % VgaTiming::kFrameNs), 412 * 31777.0, 500);
  }
  EXPECT_NEAR(static_cast<double>(retrace[1].start - retrace[0].start), 1e9 / 70.087, 1000);

  // Per frame: 400 horizontal blanks of the visible lines (each ends one character clock
  // before its line does), then one run from line 400 through the end of the frame.
  size_t shortRuns = 0, longRuns = 0;
  for (const Run& r : blank) {
    if (r.length < 10000) {
      ++shortRuns;
      EXPECT_NEAR(static_cast<double>(r.length), 19 * 317.77, kStep + 1);
    } else {
      ++longRuns;
      EXPECT_NEAR(static_cast<double>(r.length), 49 * 31777.0, 100);
      EXPECT_NEAR(static_cast<double>(r.start % VgaTiming::kFrameNs), 400 * 31777.0, 500);
    }
  }
  EXPECT_EQ(shortRuns, 2u * 400);
  EXPECT_EQ(longRuns, 1u) << "the second frame's vertical blank runs past the walk";
  EXPECT_EQ(Vga::StatusAt(kEnd - 1) & 1, 1);
}

TEST(VgaStatus, PortReadMatchesTheClock) {
  Vga v;
  struct Case { uint64_t t; uint8_t bits; };
  const uint64_t L = VgaTiming::kLineNs, F = VgaTiming::kFrameNs;
  const Case cases[] = {
      {0, 0x00},                     {L / 2, 0x00},           {L * 81 / 100, 0x01},
      {L * 99 / 100 + 10, 0x00},     {400 * L + 5, 0x01},     {412 * L + 5, 0x09},
      {414 * L - 5, 0x09},           {414 * L + 5, 0x01},     {F - 1, 0x01},
      {5 * F + 412 * L + 100, 0x09}, {5 * F + 10, 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(v.Read(0x3DA, c.t), c.bits) << "t = " << c.t;
}

// Puts every register, the DAC, the font and the memory off their mode 3 values.
void Disturb(Vga& v) {
  for (int i = 0; i <= 0x18; ++i) v.SetCrtc(i, 0xAA);
  for (int i = 0; i <= 0x14; ++i) {
    In(v, 0x3DA);
    Out(v, 0x3C0, static_cast<uint8_t>(i));
    Out(v, 0x3C0, 0x2A);
  }
  Out(v, 0x3C8, 0);
  for (int i = 0; i < 768; ++i) Out(v, 0x3C9, 33);
  Out(v, 0x3C6, 0x0F);
  const std::vector<uint8_t> ones(256 * 32, 0xFF);
  v.LoadFont(ones.data(), 256, 0, 0, 32);
  std::fill_n(v.TextMemory(), 32768, uint8_t{0x99});
  v.RetraceStart();
  v.FrameStart();
}

TEST(VgaMode3, ModeSetRestoresRegistersPaletteFontAndMemory) {
  Vga v;
  Disturb(v);
  v.SetMode3();

  const uint8_t crtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                          0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
  for (int i = 0; i <= 0x18; ++i) EXPECT_EQ(v.Crtc(i), crtc[i]) << "CRTC " << i;
  const uint8_t attr[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                          0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
  for (int i = 0; i <= 0x14; ++i) EXPECT_EQ(v.AttributeReg(i), attr[i]) << "AR " << i;

  const Vga fresh;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(v.Dac(i).r, fresh.Dac(i).r);
    EXPECT_EQ(v.Dac(i).g, fresh.Dac(i).g);
    EXPECT_EQ(v.Dac(i).b, fresh.Dac(i).b);
  }
  EXPECT_EQ(v.DacMask(), 0xFF);
  EXPECT_EQ(v.Dac(7).r, 42);

  for (int g = 0; g < 256; ++g)
    for (int r = 0; r < 32; ++r)
      ASSERT_EQ(v.FontPlane()[g * 32 + r], r < 16 ? pc::kRomFont8x16[g * 16 + r] : 0) << "glyph " << g << " row " << r;

  for (int i = 0; i < 32768; i += 2) {
    ASSERT_EQ(v.TextMemory()[i], 0x20) << "offset " << i;
    ASSERT_EQ(v.TextMemory()[i + 1], 0x07) << "offset " << i + 1;
  }
}

TEST(VgaFont, RomFontIsCodePage437) {
  // Spot checks of the generated table: blank 0 and 32, the smiley, a full block.
  EXPECT_TRUE(std::all_of(pc::kRomFont8x16, pc::kRomFont8x16 + 16, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(pc::kRomFont8x16 + 32 * 16, pc::kRomFont8x16 + 33 * 16, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(pc::kRomFont8x16[1 * 16 + 2], 0x7E);
  EXPECT_TRUE(std::all_of(pc::kRomFont8x16 + 0xDB * 16, pc::kRomFont8x16 + 0xDC * 16, [](uint8_t b) { return b == 0xFF; }));
}

TEST(VgaFont, LoadFontReplacesOnlyTheGlyphsAndRowsGiven) {
  Vga v;
  std::vector<uint8_t> before(v.FontPlane(), v.FontPlane() + 65536);
  const uint8_t table[2 * 16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  v.LoadFont(table, 2, 0x41, 0, 16);
  for (size_t i = 0; i < before.size(); ++i) {
    const size_t glyph = i / 32, row = i % 32;
    const bool loaded = (glyph == 0x41 || glyph == 0x42) && row < 16;
    const uint8_t want = loaded ? table[(glyph - 0x41) * 16 + row] : before[i];
    ASSERT_EQ(v.FontPlane()[i], want) << "plane offset " << i;
  }
}

TEST(VgaFont, BlocksAndBoundsOfLoadFont) {
  const std::vector<uint8_t> table(8 * 32, 0xA5);
  struct Case {
    const char* what;
    const uint8_t* table;
    int count, first, block, bytes;
    std::vector<size_t> changed;  // plane offsets that must now hold 0xA5
    size_t changedCount;          // bytes of the plane that differ from before
  };
  const Case cases[] = {
      {"block 1 sits 16 KB up", table.data(), 1, 0, 1, 16, {0x4000, 0x400F}, 16},
      {"block 4 sits 8 KB up", table.data(), 1, 0, 4, 16, {0x2000}, 16},
      {"codes past 255 dropped", table.data(), 4, 254, 0, 16, {254 * 32, 255 * 32 + 15}, 32},
      {"32-byte glyphs fill slots", table.data(), 1, 3, 0, 32, {3 * 32 + 31}, 32},
      {"no table", nullptr, 1, 0, 0, 16, {}, 0},
      {"no glyphs", table.data(), 0, 0, 0, 16, {}, 0},
      {"first past 255", table.data(), 1, 256, 0, 16, {}, 0},
      {"negative first", table.data(), 1, -1, 0, 16, {}, 0},
      {"block 8", table.data(), 1, 0, 8, 16, {}, 0},
      {"33-byte glyphs", table.data(), 1, 0, 0, 33, {}, 0},
      {"0-byte glyphs", table.data(), 1, 0, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    Vga v;
    std::vector<uint8_t> before(v.FontPlane(), v.FontPlane() + 65536);
    v.LoadFont(c.table, c.count, c.first, c.block, c.bytes);
    for (size_t at : c.changed) EXPECT_EQ(v.FontPlane()[at], 0xA5) << c.what << " at " << at;
    size_t differ = 0;
    for (size_t i = 0; i < before.size(); ++i) differ += v.FontPlane()[i] != before[i] && v.FontPlane()[i] == 0xA5;
    EXPECT_EQ(differ, c.changedCount) << c.what;
  }
}

TEST(VgaPorts, UnknownPortsReadOpenBus) {
  Vga v;
  for (int port : {0x3B4, 0x3BA, 0x3CA, 0x3D0}) EXPECT_EQ(In(v, static_cast<uint16_t>(port)), 0xFF) << port;
}

}  // namespace
