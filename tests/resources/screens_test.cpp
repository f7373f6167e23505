// The screens, the status row, the form's field table and the information text: the
// cells the program writes over, reads back or re-colours, and the end of the text stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "apply/resources/resources.h"

namespace {

static_assert(sizeof MenuScreen == 3680 && sizeof ExitScreen == 2400 && sizeof FormScreen == 3681);
static_assert(sizeof StatusRowImage == 160 && sizeof InfoText == 25440 && sizeof FormFields == 84);

uint8_t Char(const uint8_t* screen, int row, int column) { return screen[160 * row + 2 * column]; }
uint8_t Attr(const uint8_t* screen, int row, int column) { return screen[160 * row + 2 * column + 1]; }

std::string Text(const uint8_t* screen, int row, int column, int length) {
  std::string s;
  for (int c = column; c < column + length; ++c) s += static_cast<char>(Char(screen, row, c));
  return s;
}

bool IsBlank(uint8_t ch) { return ch == 0x20 || ch == 0x00; }

struct Palette {
  const char* name;
  const uint8_t* screen;
  int rows;
  std::set<int> allowed;
};

TEST(Screens, UseOnlyTheAttributesTheirPaletteAllows) {
  const std::set<int> form{0x03, 0x07, 0x08, 0x0B, 0x78};
  const Palette cases[] = {
      // The menu never uses colour 1: its DAC entry changes while the menu is up.
      {"MenuScreen", MenuScreen, 23, {0x02, 0x03, 0x07, 0x08, 0x0B, 0x38, 0x3B}},
      {"ExitScreen", ExitScreen, 15, {0x03, 0x07, 0x08, 0x0B}},
      {"FormScreen", FormScreen, 23, form},
      {"InfoText", InfoText, 157, {0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08, 0x09, 0x0B, 0x0D, 0x0F, 0x38, 0x3B}},
  };
  for (const Palette& p : cases) {
    for (int r = 0; r < p.rows; ++r) {
      for (int c = 0; c < 80; ++c) {
        const int a = Attr(p.screen, r, c);
        // The form's title band on row 4 may use 0x0F besides the frame's attributes.
        const bool ok = p.allowed.count(a) || (p.screen == FormScreen && r == 4 && a == 0x0F);
        EXPECT_TRUE(ok) << p.name << " row " << r << ", column " << c << ": attribute " << a;
      }
    }
  }
}

TEST(MenuScreen, CarriesTheItemsUnselectedInTheirFrames) {
  struct Item { int first; const char* text; int left, right; };
  const Item items[] = {{3, "    iNFORMATiON    ", 2, 22}, {31, "       APPLY       ", 30, 50}, {58, "       EXiT       ", 57, 76}};
  for (const Item& it : items) {
    const int length = static_cast<int>(std::string(it.text).size());
    EXPECT_EQ(Text(MenuScreen, 21, it.first, length), it.text);
    for (int c = it.first; c < it.first + length; ++c) EXPECT_EQ(Attr(MenuScreen, 21, c), 0x02) << it.text << " column " << c;
    for (int c : {it.left, it.right}) {
      const uint8_t ch = Char(MenuScreen, 21, c);
      EXPECT_TRUE(ch >= 0xB3 && ch <= 0xDA) << "column " << c << " holds " << int{ch};
    }
  }
}

TEST(ExitScreen, HoldsTheRequestAndTheContactLine) {
  for (int row : {1, 14}) {
    int printed = 0;
    for (int c = 0; c < 80; ++c) printed += IsBlank(Char(ExitScreen, row, c)) ? 0 : 1;
    EXPECT_GT(printed, 20) << "row " << row;
  }
}

struct FieldRow { int column, row, length; const char* label; int labelRow; };

// Columns and rows 1-based as stored; labels on the field's row or the row above.
const FieldRow kFields[kFieldCount] = {
    {17, 8, 22, "hANDLE", 8},     {17, 9, 22, "rEAL nAME", 9},    {17, 10, 22, "aDDRESS", 10},
    {17, 11, 22, nullptr, 0},     {17, 12, 22, "cOUNTRY", 12},    {17, 13, 22, "vOiCE #", 13},
    {17, 14, 22, "bOARD #", 14},  {17, 15, 22, "bOARD nAME", 15}, {17, 16, 22, "nODES", 16},
    {17, 17, 22, "e-mAiL", 17},   {18, 19, 1, "vGA cODiNG", 19},  {18, 20, 1, "bBS cODiNG", 20},
    {18, 21, 1, "aNSi aRT", 21},  {18, 22, 1, "vGA aRT", 22},     {37, 19, 1, "cRACKER", 19},
    {37, 20, 1, "tRAiNER", 20},   {37, 21, 1, "mUSiCiAN", 21},    {37, 22, 1, "diSTRO siTE", 22},
    {42, 9, 35, "pREViOUS/oTHER gROUPS", 8}, {42, 12, 35, "aFFiLiATES", 11},
    {42, 15, 35, "nOW sTATE sOME iNFO oN yARSELF", 14},
    {42, 16, 35, nullptr, 0}, {42, 17, 35, nullptr, 0}, {42, 18, 35, nullptr, 0}, {42, 19, 35, nullptr, 0},
    {42, 20, 35, nullptr, 0}, {42, 21, 35, nullptr, 0}, {42, 22, 35, nullptr, 0},
};

TEST(FormFields, HoldsColumnsRowsAndLengthsOfEveryField) {
  for (int f = 0; f < kFieldCount; ++f) {
    EXPECT_EQ(FormFields[f], kFields[f].column) << "field " << f;
    EXPECT_EQ(FormFields[kFieldCount + f], kFields[f].row) << "field " << f;
    EXPECT_EQ(FormFields[2 * kFieldCount + f], kFields[f].length) << "field " << f;
  }
}

TEST(FormScreen, LeavesEveryFieldToTheEditor) {
  for (int f = 0; f < kFieldCount; ++f) {
    const int row = kFields[f].row - 1, col = kFields[f].column - 1;
    if (kFields[f].length == 1) {
      // The editor types over the middle cell only; "]" keeps its colour.
      EXPECT_EQ(Char(FormScreen, row, col - 1), '[') << "field " << f;
      EXPECT_EQ(Attr(FormScreen, row, col - 1), 0x08) << "field " << f;
      EXPECT_TRUE(IsBlank(Char(FormScreen, row, col))) << "field " << f;
      EXPECT_EQ(Attr(FormScreen, row, col), 0x08) << "field " << f;
      EXPECT_EQ(Char(FormScreen, row, col + 1), ']') << "field " << f;
      EXPECT_EQ(Attr(FormScreen, row, col + 1), 0x0B) << "field " << f;
      continue;
    }
    // The field and the cell after it, where a full field's trailing blank lands.
    for (int c = col; c <= col + kFields[f].length; ++c) {
      EXPECT_EQ(Char(FormScreen, row, c), 0) << "field " << f << " column " << c;
      EXPECT_EQ(Attr(FormScreen, row, c), 0x07) << "field " << f << " column " << c;
    }
  }
}

TEST(FormScreen, LabelsStandBesideOrAboveTheirFields) {
  for (int f = 0; f < kFieldCount; ++f) {
    if (!kFields[f].label) continue;
    const std::string wanted = std::string(kFields[f].label) + " :";
    const int labelRow = kFields[f].labelRow - 1;
    const std::string row = Text(FormScreen, labelRow, 0, 80);
    const size_t at = row.find(wanted);
    ASSERT_NE(at, std::string::npos) << "field " << f << ": \"" << wanted << "\" on row " << labelRow;
    if (kFields[f].labelRow == kFields[f].row) {
      const int fieldStart = kFields[f].column - 1 - (kFields[f].length == 1 ? 1 : 0);
      EXPECT_LE(static_cast<int>(at + wanted.size()), fieldStart) << "field " << f;
    }
  }
}

TEST(FormScreen, HasItsTitleBandAndEndsInTheZeroByte) {
  int band = 0;
  for (int c = 0; c < 80; ++c) band += Attr(FormScreen, 4, c) == 0x0F ? 1 : 0;
  EXPECT_GT(band, 10);
  // Stored with 16-bit writes, the last byte leaves row 23, column 0 as character 0 in 0.
  EXPECT_EQ(FormScreen[3680], 0);
}

TEST(StatusRowImage, MatchesTheCellsTheViewerAndMeterUse) {
  struct Span { int first, last; int ch; int attr; };  // ch -1: any printed character, -2: a blank
  const Span spans[] = {
      {0, 12, -2, 0x1C},   {13, 16, -2, 0x1F},  {17, 17, '-', 0x13}, {18, 18, -2, 0x1F},
      {19, 28, -1, 0x18},  {29, 29, -2, 0x1F},  {30, 33, -1, 0x18},  {34, 35, -2, 0x1F},
      {36, 36, '[', 0x18}, {37, 37, 0x1E, 0x13}, {38, 38, ',', 0x18}, {39, 39, 0x1F, 0x13},
      {40, 40, ']', 0x18}, {41, 41, -2, 0x1F},  {48, 48, -2, 0x1F},  {49, 49, '[', 0x18},
      {50, 50, 'E', 0x13}, {51, 51, 'S', 0x13}, {52, 52, 'C', 0x13}, {53, 53, ']', 0x18},
      {54, 54, -2, 0x1F},  {60, 60, -2, 0x1F},  {61, 61, '-', 0x13}, {62, 79, -2, 0x1F},
  };
  for (const Span& s : spans) {
    for (int c = s.first; c <= s.last; ++c) {
      const uint8_t ch = StatusRowImage[2 * c];
      if (s.ch == -2) EXPECT_TRUE(IsBlank(ch)) << "column " << c;
      else if (s.ch == -1) EXPECT_FALSE(IsBlank(ch)) << "column " << c;
      else if (s.ch == '-') EXPECT_TRUE(ch == '-' || ch == 0xC4) << "column " << c;
      else EXPECT_EQ(ch, s.ch) << "column " << c;
      EXPECT_EQ(StatusRowImage[2 * c + 1], s.attr) << "column " << c;
    }
  }
  EXPECT_EQ(Text(StatusRowImage, 0, 42, 6), "MOVES,");
  EXPECT_EQ(Text(StatusRowImage, 0, 55, 5), "EXiTS");
  for (int c : {42, 47, 55, 59}) EXPECT_EQ(StatusRowImage[2 * c + 1], 0x18) << "column " << c;
}

// RenderInfoText's copy loop over a 32 KB video memory; returns the row count.
int RenderInfoText(std::vector<uint8_t>& video) {
  int offset = 0, previous = 255;
  const uint8_t* read = InfoText;
  const uint8_t* const end = InfoText + sizeof InfoText;
  while ((previous != 0 || *read != 0) && read + 1 < end && 161 + offset + 1 < static_cast<int>(video.size())) {
    video[static_cast<size_t>(160 + offset)] = *read++;
    video[static_cast<size_t>(161 + offset)] = 0;
    previous = *read;
    video[static_cast<size_t>(161 + offset)] = *read++;
    video[static_cast<size_t>(162 + offset)] = 0;
    offset += 2;
  }
  return (offset - 3) / 160 + 1;
}

TEST(InfoText, EndsAfterExactly157RowsAndOneCell) {
  std::vector<uint8_t> video(32768, 0xEE);
  EXPECT_EQ(RenderInfoText(video), 157);
  for (size_t i = 0; i < 25122; ++i) ASSERT_EQ(video[160 + i], InfoText[i]) << "byte " << i;
  EXPECT_EQ(video[25282], 0);
  EXPECT_EQ(video[25283], 0xEE);
  // The end cell, then nothing but zeros to the end of the block.
  for (size_t i = 25120; i < sizeof InfoText; ++i) ASSERT_EQ(InfoText[i], 0) << "byte " << i;
}

TEST(InfoText, OpensWithTheMenusLogoAndTitle) {
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(Char(InfoText, 5 + r, c), Char(MenuScreen, 3 + r, c)) << "row " << 5 + r << ", column " << c;
      EXPECT_EQ(Attr(InfoText, 5 + r, c), Attr(MenuScreen, 3 + r, c)) << "row " << 5 + r << ", column " << c;
    }
}

TEST(Screens, DrawOnlyCharactersTheProgramFontHas) {
  struct Shown { const char* name; const uint8_t* screen; int rows; };
  const Shown cases[] = {{"MenuScreen", MenuScreen, 23}, {"FormScreen", FormScreen, 23},
                         {"StatusRowImage", StatusRowImage, 1}, {"InfoText", InfoText, 157}};
  for (const Shown& s : cases) {
    for (int r = 0; r < s.rows; ++r) {
      for (int c = 0; c < 80; ++c) {
        const uint8_t ch = Char(s.screen, r, c);
        if (ch == 0x00 || ch == 0x20 || ch == 0xFF) continue;
        int bits = 0;
        for (int line = 0; line < 16; ++line) bits |= ProgramFont[16 * ch + line];
        EXPECT_NE(bits, 0) << s.name << " row " << r << ", column " << c << ": glyph " << int{ch} << " is blank";
      }
    }
  }
}

// screengen on a small broken source: no output, and a message that points at the cell.
struct BadSource {
  const char* resource;
  std::string source;
  const char* message;
};

std::string ScreenSource(int rows, const std::string& text, const std::string& colour) {
  std::string s = "colour a 02\ncolour b 03\nblank 07\n--- text\n";
  for (int r = 0; r < rows; ++r) s += (r == 2 ? text : "") + "\n";
  s += "--- colour\n";
  for (int r = 0; r < rows; ++r) s += (r == 2 ? colour : "") + "\n";
  return s;
}

// The tool of the same build tree as this test: BUILD/tests/resources/resources_tests.
std::string Screengen() {
  if (const char* build = std::getenv("BUILD_DIR")) return std::string(build) + "/tools/screengen/screengen";
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path().parent_path() / "tools/screengen/screengen").string();
}

TEST(Screengen, NamesResourceRowAndColumnOfABrokenSource) {
  const std::string tool = Screengen();
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  // A status row whose up arrow has the words' colour instead of the indicator's.
  const std::string wrongArrow =
      "colour m 1C\ncolour b 1F\ncolour d 13\ncolour t 18\nblank 1F\n--- text\n"
      "                 - vTX-vIEWER v2.0  [\u25B2,\u25BC] MOVES, [ESC] EXiTS -\n--- colour\n"
      "mmmmmmmmmmmmmbbbbdbttttttttttbttttbbtttdtbttttttbtdddtbtttttbd\n";
  const BadSource cases[] = {
      {"ExitScreen", ScreenSource(15, "  VORTAXiS", "  aaaaqaaa"), "ExitScreen row 2, column 6: unknown colour code 'q'"},
      {"ExitScreen", ScreenSource(15, "  VORTAXiS", "  aaaaaaaa"), "ExitScreen row 2, column 2: attribute 0x02 is not allowed"},
      {"ExitScreen", ScreenSource(15, "  VORTA€iS", ""), "ExitScreen row 2, column 7: '€' (U+20AC) has no code page 437 form"},
      {"ExitScreen", ScreenSource(14, "", ""), "ExitScreen: text layer has 14 rows, needs exactly 15"},
      {"MenuScreen", ScreenSource(23, "", ""), "MenuScreen row 21, column 3: menu item"},
      {"StatusRowImage", wrongArrow, "StatusRowImage row 0, column 37: key hint: needs attribute 0x13, found 0x18"},
      {"InfoText", "@colour t 07\n@body t\nA line of text.\n", "InfoText row 1: the text ends after 1 rows; it needs exactly 157"},
      {"InfoText", "@colour t 07\n@body t\n{z:unknown} colour\n", "InfoText row 0, column 4: unknown colour code 'z'"},
      {"InfoText", "@colour t 07\n@colour e 00\n@body t\nan {e:early} end\n", "InfoText row 0, column 7: attribute 0x00 would end the text"},
  };
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("screengen_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const BadSource& c : cases) {
    const std::string src = (dir / "bad.src").string(), out = (dir / "out.cpp").string(), err = (dir / "err.txt").string();
    std::ofstream(src, std::ios::binary) << c.source;
    const std::string cmd = "'" + tool + "' " + c.resource + " '" + out + "' '" + src + "' 2> '" + err + "'";
    const int rc = std::system(cmd.c_str());
    std::ifstream errIn(err);
    const std::string message((std::istreambuf_iterator<char>(errIn)), {});
    EXPECT_NE(rc, 0) << c.message;
    EXPECT_NE(message.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << message;
    EXPECT_NE(message.find("bad.src:"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
