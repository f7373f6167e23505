// What the X server on $DISPLAY shows: the whole screen, read back as 0xRRGGBB pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace frontend_test {

struct Screenshot {
  int w = 0, h = 0;  // 0 when there was no display to read
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

Screenshot TakeScreenshot();

}  // namespace frontend_test
