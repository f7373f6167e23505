// The US layout is written twice: the characters a script types (KeyForChar) and the
// characters the BIOS makes of the scan codes. Each direction is checked against the other.
#include "pc/frontend/keys.h"

#include <gtest/gtest.h>

#include "pc/runtime/bios_keyboard.h"

namespace pc {
namespace {

constexpr uint8_t kLeftShift = 0x2A;

// The word the BIOS stores for one tap of a key, with Shift held when asked.
std::optional<uint16_t> Typed(uint8_t scan, bool shift) {
  BiosKeyboard bios;
  if (shift) bios.OnByte(kLeftShift);
  bios.OnByte(scan);
  bios.OnByte(static_cast<uint8_t>(scan | 0x80));
  if (shift) bios.OnByte(kLeftShift | 0x80);
  return bios.Pop(false);
}

TEST(KeyboardLayout, EveryCharacterAScriptTypesIsTheOneTheBiosReads) {
  for (int c = 0x20; c < 0x7F; ++c) {
    const auto stroke = KeyForChar(static_cast<char>(c));
    ASSERT_TRUE(stroke) << "character " << c;
    const auto word = Typed(stroke->key.scan, stroke->shift);
    ASSERT_TRUE(word) << "character " << c;
    EXPECT_EQ(*word & 0xFF, c) << "character " << static_cast<char>(c);
    EXPECT_EQ(*word >> 8, stroke->key.scan) << "character " << static_cast<char>(c);
  }
}

TEST(KeyboardLayout, EveryPrintableCharacterTheBiosMakesIsTypedByThatKey) {
  int seen = 0;
  for (uint8_t scan = 0x01; scan <= 0x39; ++scan) {
    if (scan == 0x37) continue;  // the keypad's *, a second key for what Shift+8 types
    for (const bool shift : {false, true}) {
      const auto word = Typed(scan, shift);
      if (!word) continue;
      const int c = *word & 0xFF;
      if (c < 0x20 || c > 0x7E) continue;
      ++seen;
      const auto stroke = KeyForChar(static_cast<char>(c));
      ASSERT_TRUE(stroke) << "scan " << int{scan} << " shift " << shift;
      EXPECT_EQ(stroke->key.scan, scan) << static_cast<char>(c);
      if (c != ' ') {
        EXPECT_EQ(stroke->shift, shift) << static_cast<char>(c);
      }
    }
  }
  EXPECT_EQ(seen, 94 + 2);  // every printable character once, the space twice (Shift or not)
}

}  // namespace
}  // namespace pc
