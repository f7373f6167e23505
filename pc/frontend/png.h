// PNG files of rendered frames (the shot captures) and previews.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Writes width x height pixels (0xRRGGBB, rows from the top) as an 8-bit RGB PNG.
// Returns false, writing nothing usable, when the sizes do not match the pixels or
// the file cannot be written.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace pc
