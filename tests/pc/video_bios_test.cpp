// The video BIOS through INT 10h: cursor shape and position, mode set, font load.
#include "pc/runtime/video_bios.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "pc/machine.h"
#include "tests/pc/run_program.h"

namespace {

using pc::Machine;
using pc_test::RunProgram;

pc::NullFrontend gNull;

dos::Registers Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, const void* esBp = nullptr) {
  dos::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.esBp = esBp;
  dos::Intr(0x10, r);
  return r;
}

TEST(CursorShape, SetAndGetThroughTheBios) {
  struct Case {
    uint16_t shape;
    uint8_t start, end;  // CRTC 0A and 0B bits the BIOS programs
    bool visible;
  };
  const Case cases[] = {
      {0x0607, 0x0D, 0x0E, true},   // the CGA underline, moved to the 16-line cell
      {0x0007, 0x00, 0x0F, true},   // a full block
      {0x0407, 0x08, 0x0F, true},   // the lower half
      {0x0000, 0x00, 0x00, true},   // one line at the top, as given
      {0x0D0E, 0x0D, 0x0E, true},   // already in 16-line terms
      {0x2000, 0x20, 0x00, false},  // bit 5 of the start byte: off
      {0xFFFF, 0x3F, 0x1F, false},  // the usual "hide" value
  };
  for (const Case& c : cases) {
    Machine m({}, gNull);
    pc::Runtime rt(m);
    uint16_t got = 0;
    RunProgram(rt, [&] {
      Int10(0x0100, 0, c.shape);
      got = Int10(0x0300).cx;
    });
    EXPECT_EQ(got, c.shape) << std::hex << c.shape;
    EXPECT_EQ(m.vga().Crtc(0x0A) & 0x3F, c.start) << std::hex << c.shape;
    EXPECT_EQ(m.vga().Crtc(0x0B) & 0x1F, c.end) << std::hex << c.shape;
    EXPECT_EQ((m.vga().Crtc(0x0A) & 0x20) == 0, c.visible) << std::hex << c.shape;
  }
}

TEST(CursorPosition, SetGetAndTheCharacterUnderIt) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  RunProgram(rt, [&m] {
    Int10(0x0200, 0, 0, 0x0A05);  // row 10, column 5
    EXPECT_EQ(Int10(0x0300).dx, 0x0A05);
    EXPECT_EQ(m.vga().CursorLocation(), 10 * 80 + 5);
    uint8_t* mem = dos::VideoMemory();
    mem[(10 * 80 + 5) * 2] = 'Q';
    mem[(10 * 80 + 5) * 2 + 1] = 0x1E;
    EXPECT_EQ(Int10(0x0800).ax, 0x1E51);
    EXPECT_EQ(Int10(0x0F00).ax, 0x5003);  // 80 columns, mode 3
  });
}

TEST(ModeSet, RestoresPaletteFontRegistersCursorAndMemory) {
  Machine fresh({}, gNull);
  pc::Runtime freshRuntime(fresh);
  std::array<uint8_t, 32> crtc{};
  for (int i = 0; i < 25; ++i) crtc[static_cast<size_t>(i)] = fresh.vga().Crtc(i);
  std::vector<uint8_t> font(fresh.vga().FontPlane(), fresh.vga().FontPlane() + 8192);

  Machine m({}, gNull);

  pc::Runtime rt(m);
  RunProgram(rt, [] {
    static const std::array<uint8_t, 4096> zeros{};
    Int10(0x1100, 0x1000, 256, 0, zeros.data());
    Int10(0x0100, 0, 0xFFFF);
    Int10(0x0200, 0, 0, 0x0F20);
    dos::OutPortB(0x3C8, 7);
    for (int i = 0; i < 3; ++i) dos::OutPortB(0x3C9, 0x11);
    dos::OutPortW(0x3D4, 0x500C);
    dos::OutPortW(0x3D4, 0x0518);
    dos::VideoMemory()[100] = 'x';
    Int10(0x0003);
    EXPECT_EQ(Int10(0x0300).cx, 0x0607);
    EXPECT_EQ(Int10(0x0300).dx, 0x0000);
  });
  for (int i = 0; i < 25; ++i) EXPECT_EQ(m.vga().Crtc(i), crtc[static_cast<size_t>(i)]) << "CRTC " << i;
  EXPECT_EQ(m.vga().Crtc(0x0A), 0x0D);
  EXPECT_EQ(m.vga().Crtc(0x0B), 0x0E);
  for (int e = 0; e < 256; ++e) {
    EXPECT_EQ(m.vga().Dac(e).r, fresh.vga().Dac(e).r) << e;
    EXPECT_EQ(m.vga().Dac(e).b, fresh.vga().Dac(e).b) << e;
  }
  EXPECT_EQ(std::memcmp(m.vga().FontPlane(), font.data(), font.size()), 0);
  EXPECT_EQ(m.vga().TextMemory()[100], ' ');
  EXPECT_EQ(m.vga().TextMemory()[101], 0x07);
}

TEST(FontLoad, UserFontGoesIntoTheBlockGiven) {
  Machine m({}, gNull);
  pc::Runtime rt(m);
  std::array<uint8_t, 16 * 3> glyphs{};
  for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<uint8_t>(i + 1);
  const uint8_t rows = m.vga().Crtc(0x09);
  RunProgram(rt, [&] { Int10(0x1100, 0x1000, 3, 'A', glyphs.data()); });
  const uint8_t* plane = m.vga().FontPlane();
  for (int g = 0; g < 3; ++g) {
    for (int line = 0; line < 16; ++line) {
      EXPECT_EQ(plane[('A' + g) * 32 + line], glyphs[static_cast<size_t>(g * 16 + line)]) << g << "/" << line;
    }
  }
  EXPECT_NE(plane['D' * 32 + 3], 4);  // the glyph after the three is the ROM's
  EXPECT_EQ(m.vga().Crtc(0x09), rows);  // no row recount
}

}  // namespace
