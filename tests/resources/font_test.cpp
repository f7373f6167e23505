// ProgramFont: blank cells, box lines that join across cells, exact blocks and shades,
// the meter's and the arrows' glyphs, distance from the ROM font, and fontgen's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "apply/resources/resources.h"

namespace {

uint8_t Row(int code, int row) { return ProgramFont[code * 16 + row]; }

int Ink(int code) {
  int n = 0;
  for (int r = 0; r < 16; ++r) n += __builtin_popcount(Row(code, r));
  return n;
}

// Column c as a 16-bit mask, bit r = row r.
uint16_t Column(int code, int c) {
  uint16_t m = 0;
  for (int r = 0; r < 16; ++r)
    if (Row(code, r) & (0x80 >> c)) m = static_cast<uint16_t>(m | (1u << r));
  return m;
}

TEST(ProgramFont, EmptyCellSpaceAndNoBreakSpaceAreBlank) {
  static_assert(sizeof ProgramFont == 4096);
  for (int code : {0x00, 0x20, 0xFF}) EXPECT_EQ(Ink(code), 0) << "glyph " << code;
}

TEST(ProgramFont, EveryVisibleCharacterHasInk) {
  for (int code = 1; code < 256; ++code) {
    if (code == 0x20 || code == 0xFF) continue;
    EXPECT_GT(Ink(code), 0) << "glyph 0x" << std::hex << code;
  }
}

// The line geometry every box glyph shares: single vertical at columns 3-4, double at
// 1-2 and 5-6; single horizontal at row 7, double at rows 6 and 8.
enum Arm { kNone, kSingle, kDouble };
constexpr uint8_t kVertical[] = {0x00, 0x18, 0x66};                // row masks, bit 7 = column 0
constexpr uint16_t kHorizontal[] = {0, 1u << 7, (1u << 6) | (1u << 8)};  // column masks, bit r = row r

struct BoxCase {
  int code;
  Arm up, down, left, right;
};

constexpr BoxCase kBoxes[] = {
    {0xB3, kSingle, kSingle, kNone, kNone},     {0xB4, kSingle, kSingle, kSingle, kNone},
    {0xB5, kSingle, kSingle, kDouble, kNone},   {0xB6, kDouble, kDouble, kSingle, kNone},
    {0xB7, kNone, kDouble, kSingle, kNone},     {0xB8, kNone, kSingle, kDouble, kNone},
    {0xB9, kDouble, kDouble, kDouble, kNone},   {0xBA, kDouble, kDouble, kNone, kNone},
    {0xBB, kNone, kDouble, kDouble, kNone},     {0xBC, kDouble, kNone, kDouble, kNone},
    {0xBD, kDouble, kNone, kSingle, kNone},     {0xBE, kSingle, kNone, kDouble, kNone},
    {0xBF, kNone, kSingle, kSingle, kNone},     {0xC0, kSingle, kNone, kNone, kSingle},
    {0xC1, kSingle, kNone, kSingle, kSingle},   {0xC2, kNone, kSingle, kSingle, kSingle},
    {0xC3, kSingle, kSingle, kNone, kSingle},   {0xC4, kNone, kNone, kSingle, kSingle},
    {0xC5, kSingle, kSingle, kSingle, kSingle}, {0xC6, kSingle, kSingle, kNone, kDouble},
    {0xC7, kDouble, kDouble, kNone, kSingle},   {0xC8, kDouble, kNone, kNone, kDouble},
    {0xC9, kNone, kDouble, kNone, kDouble},     {0xCA, kDouble, kNone, kDouble, kDouble},
    {0xCB, kNone, kDouble, kDouble, kDouble},   {0xCC, kDouble, kDouble, kNone, kDouble},
    {0xCD, kNone, kNone, kDouble, kDouble},     {0xCE, kDouble, kDouble, kDouble, kDouble},
    {0xCF, kSingle, kNone, kDouble, kDouble},   {0xD0, kDouble, kNone, kSingle, kSingle},
    {0xD1, kNone, kSingle, kDouble, kDouble},   {0xD2, kNone, kDouble, kSingle, kSingle},
    {0xD3, kDouble, kNone, kNone, kSingle},     {0xD4, kSingle, kNone, kNone, kDouble},
    {0xD5, kNone, kSingle, kNone, kDouble},     {0xD6, kNone, kDouble, kNone, kSingle},
    {0xD7, kDouble, kDouble, kSingle, kSingle}, {0xD8, kSingle, kSingle, kDouble, kDouble},
    {0xD9, kSingle, kNone, kSingle, kNone},     {0xDA, kNone, kSingle, kNone, kSingle},
};

// A line that reaches an edge must stand exactly where its neighbour's does, and run
// unbroken from the edge to the crossing: rows 0-5 above the topmost horizontal line,
// rows 9-15 below the lowest one.
TEST(ProgramFont, BoxLinesMeetTheCellEdgesAtTheSharedPositions) {
  for (const BoxCase& b : kBoxes) {
    SCOPED_TRACE(testing::Message() << "glyph 0x" << std::hex << b.code);
    for (int r = 0; r <= 5; ++r) EXPECT_EQ(Row(b.code, r), kVertical[b.up]) << "row " << r;
    for (int r = 9; r <= 15; ++r) EXPECT_EQ(Row(b.code, r), kVertical[b.down]) << "row " << r;
    EXPECT_EQ(Column(b.code, 0), kHorizontal[b.left]) << "left edge";
    EXPECT_EQ(Column(b.code, 7), kHorizontal[b.right]) << "right edge";
  }
}

// Only 0xC0-0xDF get a 9th column copied from column 7: a glyph outside that range that
// reached the right edge would show a one-dot gap before its neighbour.
TEST(ProgramFont, OnlyLineGraphicsCodesReachTheRightEdgeOfABox) {
  for (const BoxCase& b : kBoxes) {
    if (b.code >= 0xC0) continue;
    EXPECT_EQ(Column(b.code, 7), 0) << "glyph 0x" << std::hex << b.code;
  }
}

// The crossing region must connect each arm with the others: every ink pixel of rows 6-8
// and every pixel of the arms is reachable from an edge pixel, and no ink is loose.
TEST(ProgramFont, BoxGlyphsHaveNoLoosePixels) {
  for (const BoxCase& b : kBoxes) {
    std::array<std::array<bool, 8>, 16> seen{};
    std::vector<std::pair<int, int>> todo;
    auto ink = [&](int r, int c) { return (Row(b.code, r) & (0x80 >> c)) != 0; };
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c)
        if ((r == 0 || r == 15 || c == 0 || c == 7) && ink(r, c)) todo.emplace_back(r, c);
    while (!todo.empty()) {
      auto [r, c] = todo.back();
      todo.pop_back();
      if (r < 0 || r > 15 || c < 0 || c > 7 || seen[r][c] || !ink(r, c)) continue;
      seen[r][c] = true;
      todo.insert(todo.end(), {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}});
    }
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (!ink(r, c)) continue;
        EXPECT_TRUE(seen[r][c]) << "glyph 0x" << std::hex << b.code << std::dec << " row " << r << " column " << c;
      }
    }
  }
}

TEST(ProgramFont, BlocksFillExactlyTheirPart) {
  struct Case {
    int code;
    std::function<bool(int row, int col)> inked;
  } cases[] = {
      {0xDB, [](int, int) { return true; }},
      {0xDC, [](int r, int) { return r >= 8; }},
      {0xDF, [](int r, int) { return r <= 7; }},
      {0xDD, [](int, int c) { return c <= 3; }},
      {0xDE, [](int, int c) { return c >= 4; }},
  };
  for (const Case& k : cases)
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c)
        EXPECT_EQ((Row(k.code, r) & (0x80 >> c)) != 0, k.inked(r, c))
            << "glyph 0x" << std::hex << k.code << std::dec << " row " << r << " column " << c;
}

// Shades repeat every 2 rows and every 4 columns, so they tile without a seam across
// cell rows and columns, at a quarter, half and three quarters of ink.
TEST(ProgramFont, ShadesAreEvenDithersThatTile) {
  const std::pair<int, int> cases[] = {{0xB0, 32}, {0xB1, 64}, {0xB2, 96}};
  for (auto [code, ink] : cases) {
    SCOPED_TRACE(testing::Message() << "glyph 0x" << std::hex << code);
    EXPECT_EQ(Ink(code), ink);
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(Row(code, r), Row(code, (r + 2) % 16)) << "row " << r;
      EXPECT_EQ(Row(code, r) >> 4, Row(code, r) & 0x0F) << "row " << r;
    }
  }
}

// The level meter shows louder channels with heavier glyphs, so each step must be told
// apart from the next at a glance.
TEST(ProgramFont, MeterGlyphsGrowWithTheLevel) {
  const int steps[] = {0xFA, 0xF9, 0x2D, 0x07, 0x04, 0xFE};
  for (size_t i = 0; i + 1 < std::size(steps); ++i)
    EXPECT_LT(Ink(steps[i]), Ink(steps[i + 1])) << "step " << i;
}

TEST(ProgramFont, MeterAndArrowGlyphsAreDistinct) {
  const int codes[] = {0xFA, 0xF9, 0x2D, 0x07, 0x04, 0xFE, 0x1E, 0x1F};
  for (int a : codes)
    for (int b : codes) {
      if (a >= b) continue;
      EXPECT_NE(0, std::memcmp(&ProgramFont[a * 16], &ProgramFont[b * 16], 16))
          << std::hex << "0x" << a << " and 0x" << b;
    }
}

// The up arrow narrows towards the top and the down arrow towards the bottom.
TEST(ProgramFont, StatusArrowsPointTheRightWay) {
  auto firstAndLast = [](int code) {
    int first = -1, last = -1;
    for (int r = 0; r < 16; ++r)
      if (Row(code, r)) {
        if (first < 0) first = r;
        last = r;
      }
    return std::pair{__builtin_popcount(Row(code, first)), __builtin_popcount(Row(code, last))};
  };
  auto [upTop, upBottom] = firstAndLast(0x1E);
  auto [downTop, downBottom] = firstAndLast(0x1F);
  EXPECT_LT(upTop, upBottom);
  EXPECT_GT(downTop, downBottom);
}

// The ROM font as the machine has it (the first 256 glyphs of the console-data font).
bool ReadRomFont(std::array<uint8_t, 4096>& rom) {
  FILE* p = popen("gzip -dc /usr/share/consolefonts/default8x16.psf.gz 2>/dev/null", "r");
  if (!p) return false;
  std::vector<uint8_t> data;
  int ch;
  while ((ch = std::fgetc(p)) != EOF) data.push_back(static_cast<uint8_t>(ch));
  bool ok = pclose(p) == 0 && data.size() >= 4 + 4096 && data[0] == 0x36 && data[1] == 0x04 && data[3] == 16;
  if (ok) std::copy(data.begin() + 4, data.begin() + 4 + 4096, rom.begin());
  return ok;
}

// Our own design: no letter, digit or sign equals a ROM glyph, even moved by a dot in
// any direction (marks of a few dots, like a full stop, can only look alike), and a good
// share of all ink differs.
TEST(ProgramFont, IsNotTheRomFontNorAShiftOfIt) {
  std::array<uint8_t, 4096> rom{};
  if (!ReadRomFont(rom)) GTEST_SKIP() << "console-data's default8x16 font is not installed";
  auto shifted = [&](int code, int r, int dr, int dc) -> uint8_t {
    int sr = r - dr;
    if (sr < 0 || sr > 15) return 0;
    uint8_t b = rom[static_cast<size_t>(code * 16 + sr)];
    return static_cast<uint8_t>(dc >= 0 ? b >> dc : b << -dc);
  };
  int differing = 0, total = 0;
  for (int code = 0x21; code < 0xFF; ++code) {
    if (code >= 0xB0 && code <= 0xDF) continue;  // lines and blocks are fixed by geometry
    if (Ink(code) <= 8) continue;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        bool same = true;
        for (int r = 0; r < 16 && same; ++r) same = Row(code, r) == shifted(code, r, dr, dc);
        EXPECT_FALSE(same) << "glyph 0x" << std::hex << code << " is the ROM's, moved by " << std::dec << dr
                           << " rows and " << dc << " columns";
      }
    for (int r = 0; r < 16; ++r) {
      differing += __builtin_popcount(Row(code, r) ^ rom[static_cast<size_t>(code * 16 + r)]);
      total += __builtin_popcount(Row(code, r) | rom[static_cast<size_t>(code * 16 + r)]);
    }
  }
  EXPECT_GT(differing * 3, total) << differing << " of " << total << " inked dots differ";
}

// fontgen on the real glyph art with one fault put in: it must fail and name the file,
// line and column of the fault.
class FontgenErrors : public testing::Test {
 protected:
  void SetUp() override {
    // The trees from the environment, else from where this file and this test live.
    const char* src = std::getenv("SOURCE_DIR");
    const char* build = std::getenv("BUILD_DIR");
    std::filesystem::path srcDir = src ? std::filesystem::path(src)
                                       : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::filesystem::path buildDir =
        build ? std::filesystem::path(build)
              : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
    art_ = srcDir / "apply/resources/font";
    tool_ = buildDir / "tools/fontgen/fontgen";
    ASSERT_TRUE(std::filesystem::exists(art_ / "ascii.txt")) << art_;
    ASSERT_TRUE(std::filesystem::exists(tool_)) << tool_;
    char tmpl[] = "/tmp/fontgen_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Load();
  }

  // The art files as they are in the tree.
  void Load() {
    files_.clear();
    for (const char* name : kFiles) {
      std::ifstream in(art_ / name);
      std::ostringstream text;
      text << in.rdbuf();
      files_.push_back(text.str());
    }
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  static constexpr const char* kFiles[] = {"control.txt", "ascii.txt", "latin.txt", "lines.txt", "math.txt"};

  std::string& File(const std::string& name) {
    for (size_t i = 0; i < std::size(kFiles); ++i)
      if (name == kFiles[i]) return files_[i];
    ADD_FAILURE() << name;
    return files_[0];
  }

  // 1-based line of the first line starting with prefix, and the offset of that line.
  static std::pair<int, size_t> Find(const std::string& text, const std::string& prefix) {
    int line = 1;
    for (size_t pos = 0; pos < text.size();) {
      if (text.compare(pos, prefix.size(), prefix) == 0) return {line, pos};
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) break;
      pos = nl + 1;
      ++line;
    }
    ADD_FAILURE() << "no line starts with " << prefix;
    return {0, 0};
  }

  // Offset of row n (0-based) of the glyph whose header starts with header, and its line.
  std::pair<int, size_t> GlyphRow(const std::string& file, const std::string& header, int n) {
    auto [line, pos] = Find(File(file), header);
    for (int i = 0; i <= n; ++i) pos = File(file).find('\n', pos) + 1;
    return {line + 1 + n, pos};
  }

  // Runs fontgen over the (modified) files; returns its exit status and its messages.
  std::pair<int, std::string> Run() {
    std::string cmd = tool_.string() + " --out " + (dir_ / "font.cpp").string();
    for (size_t i = 0; i < std::size(kFiles); ++i) {
      std::ofstream(dir_ / kFiles[i]) << files_[i];
      cmd += " " + (dir_ / kFiles[i]).string();
    }
    cmd += " 2>" + (dir_ / "errors").string();
    int status = std::system(cmd.c_str());
    std::ifstream in(dir_ / "errors");
    std::ostringstream text;
    text << in.rdbuf();
    return {status, text.str()};
  }

  void ExpectError(const std::string& where, const std::string& what) {
    auto [status, errors] = Run();
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find((dir_ / where).string() + ": error: "), std::string::npos)
        << "expected " << where << ", got: " << errors;
    EXPECT_NE(errors.find(what), std::string::npos) << "expected \"" << what << "\", got: " << errors;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "font.cpp"));
  }

  std::filesystem::path art_, tool_, dir_;
  std::vector<std::string> files_;
};

TEST_F(FontgenErrors, TheUntouchedArtBuilds) {
  auto [status, errors] = Run();
  EXPECT_EQ(status, 0) << errors;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "font.cpp"));
}

TEST_F(FontgenErrors, RowTooWide) {
  auto [line, pos] = GlyphRow("ascii.txt", "0x41 ", 3);
  File("ascii.txt").insert(pos + 8, ".");
  ExpectError("ascii.txt:" + std::to_string(line) + ":9", "9 columns wide; it must be 8");
}

TEST_F(FontgenErrors, RowTooNarrow) {
  auto [line, pos] = GlyphRow("lines.txt", "0xC4 ", 0);
  File("lines.txt").erase(pos + 5, 3);
  ExpectError("lines.txt:" + std::to_string(line) + ":6", "5 columns wide; it must be 8");
}

TEST_F(FontgenErrors, BadCharacterInARow) {
  // At the start of the row too, where it could pass for the end of the glyph.
  for (int col : {3, 1}) {
    Load();
    auto [line, pos] = GlyphRow("math.txt", "0xE0 ", 7);
    File("math.txt")[pos + static_cast<size_t>(col) - 1] = 'o';
    ExpectError("math.txt:" + std::to_string(line) + ":" + std::to_string(col), "bad character");
  }
}

TEST_F(FontgenErrors, GlyphWithFifteenRows) {
  auto [line, pos] = GlyphRow("ascii.txt", "0x42 ", 5);
  File("ascii.txt").erase(pos, 9);
  // The blank line after the glyph then stands where its 16th row should be.
  ExpectError("ascii.txt:" + std::to_string(line + 10) + ":1", "glyph 0x42 has 15 rows");
}

TEST_F(FontgenErrors, MissingGlyph) {
  size_t start = Find(File("ascii.txt"), "0x7E ").second;
  File("ascii.txt").erase(start, Find(File("ascii.txt"), "0x7F ").second - start);
  auto [status, errors] = Run();
  EXPECT_NE(status, 0);
  EXPECT_NE(errors.find("missing"), std::string::npos) << errors;
  EXPECT_NE(errors.find("0x7E"), std::string::npos) << errors;
}

TEST_F(FontgenErrors, GlyphDefinedTwice) {
  auto [line, start] = Find(File("ascii.txt"), "0x41 ");
  std::string glyph = File("ascii.txt").substr(start, Find(File("ascii.txt"), "0x42 ").second - start);
  std::string& math = File("math.txt");
  int mathLines = static_cast<int>(std::count(math.begin(), math.end(), '\n'));
  math += glyph;
  ExpectError("math.txt:" + std::to_string(mathLines + 1) + ":1",
              "glyph 0x41 defined twice (first at " + (dir_ / "ascii.txt").string() + ":" + std::to_string(line));
}

TEST_F(FontgenErrors, HeaderNamingTheWrongCharacter) {
  auto [line, pos] = Find(File("ascii.txt"), "0x41 U+0041 A");
  File("ascii.txt").replace(pos, 13, "0x41 U+0042 B");
  ExpectError("ascii.txt:" + std::to_string(line) + ":6", "stands for U+0041");
}

TEST_F(FontgenErrors, SpaceWithInk) {
  auto [line, pos] = GlyphRow("ascii.txt", "0x20 ", 9);
  File("ascii.txt")[pos + 4] = '#';
  ExpectError("ascii.txt:" + std::to_string(line) + ":5", "glyph 0x20 must be blank");
}

}  // namespace
