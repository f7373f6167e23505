#include "pc/frontend/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>

namespace {

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("pc_png_test_" + name)).string();
}

TEST(WritePng, PixelsReadBackExactly) {
  const std::vector<uint32_t> pixels = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
  const std::string path = TempPath("roundtrip.png");
  ASSERT_TRUE(pc::WritePng(path, pixels, 3, 2));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t got = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    EXPECT_EQ(got, pixels[i]) << "pixel " << i;
  }
  std::filesystem::remove(path);
}

TEST(WritePng, RejectsWhatItCannotWrite) {
  const std::vector<uint32_t> six(6, 0);
  struct Case { const char* what; std::string path; int w, h; };
  const Case cases[] = {
      {"too few pixels", TempPath("short.png"), 4, 2},
      {"too many pixels", TempPath("long.png"), 2, 2},
      {"zero width", TempPath("zero.png"), 0, 6},
      {"negative height", TempPath("neg.png"), 6, -1},
      {"missing directory", TempPath("no/such/dir/x.png"), 3, 2},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(pc::WritePng(c.path, six, c.w, c.h)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.what;
  }
}

}  // namespace
