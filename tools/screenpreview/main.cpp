// screenpreview MENU.png FORM.png EXIT.png STATUS.png INFO.png
// Draws apply's screens through the stand-in VGA as the program shows them: the menu
// with iNFORMATiON highlighted, the form as it opens (field 0 highlighted), both with the
// program font and the program's palette edits; the closing screen with the ROM font and
// the default palette; the status row strip; the whole information text as one tall image.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apply/resources/resources.h"
#include "pc/frontend/png.h"
#include "pc/vga.h"

namespace {

constexpr int kRowPixels = 16, kWidth = pc::Vga::kWidth;

void SetDac(pc::Vga& vga, const PaletteEdit& e) {
  vga.Write(0x3C8, e.entry, 0);
  vga.Write(0x3C9, e.red, 0);
  vga.Write(0x3C9, e.green, 0);
  vga.Write(0x3C9, e.blue, 0);
}

// The cursor where the program leaves it, or hidden (row < 0).
void Cursor(pc::Vga& vga, int row, int column) {
  if (row < 0) {
    vga.SetCursorOff(true);
    return;
  }
  vga.SetCursorLocation(static_cast<uint16_t>(80 * row + column));
}

// Mode 3 with the program's font and the entries edited before the first menu.
void ProgramMode(pc::Vga& vga) {
  vga.SetMode3();
  SetDac(vga, kMenuHighlightBackground);
  SetDac(vga, kMenuItemColour);
  vga.LoadFont(ProgramFont, 256, 0, 0, 16);
  Cursor(vga, -1, 0);
}

std::vector<uint32_t> Frame(pc::Vga& vga) {
  vga.FrameStart();
  vga.RetraceStart();
  std::vector<uint32_t> pixels;
  vga.Render(pixels);
  return pixels;
}

// The top `rows` text rows of the frame.
bool Write(const std::string& path, pc::Vga& vga, int rows) {
  std::vector<uint32_t> pixels = Frame(vga);
  pixels.resize(static_cast<size_t>(kWidth * rows * kRowPixels));
  return pc::WritePng(path, pixels, kWidth, rows * kRowPixels);
}

bool Menu(const std::string& path) {
  pc::Vga vga;
  ProgramMode(vga);
  std::memcpy(vga.TextMemory(), MenuScreen, sizeof MenuScreen);
  // The menu opens with its first item drawn in colour 15 on 4.
  const char item[] = "    iNFORMATiON    ";
  for (int i = 0; i < 19; ++i) {
    uint8_t* cell = vga.TextMemory() + 160 * 21 + 2 * (3 + i);
    cell[0] = static_cast<uint8_t>(item[i]);
    cell[1] = 0x4F;
  }
  return Write(path, vga, 25);
}

bool Form(const std::string& path) {
  pc::Vga vga;
  ProgramMode(vga);
  SetDac(vga, kFormFieldHighlight);
  uint8_t* mem = vga.TextMemory();
  // Stored as the form code stores it: a 16-bit store per byte, high byte 0.
  for (size_t i = 0; i < sizeof FormScreen; ++i) {
    mem[i] = FormScreen[i];
    mem[i + 1] = 0;
  }
  const int column = FormFields[0] - 1, row = FormFields[kFieldCount] - 1, length = FormFields[2 * kFieldCount];
  for (int c = column; c < column + length; ++c) mem[160 * row + 2 * c + 1] ^= 0x10;
  vga.SetCursorOff(false);
  Cursor(vga, row, column);
  return Write(path, vga, 25);
}

bool Exit(const std::string& path) {
  pc::Vga vga;
  vga.SetMode3();
  std::memcpy(vga.TextMemory(), ExitScreen, sizeof ExitScreen);
  Cursor(vga, 15, 0);
  return Write(path, vga, 25);
}

bool Status(const std::string& path) {
  pc::Vga vga;
  ProgramMode(vga);
  SetDac(vga, kStatusRowBackground);
  std::memcpy(vga.TextMemory(), StatusRowImage, sizeof StatusRowImage);
  return Write(path, vga, 1);
}

// 157 rows: drawn 25 rows at a time and stacked.
bool Info(const std::string& path) {
  pc::Vga vga;
  ProgramMode(vga);
  SetDac(vga, kStatusRowBackground);
  constexpr int kRows = 157, kScreenRows = 25;
  std::vector<uint32_t> all;
  for (int first = 0; first < kRows; first += kScreenRows) {
    const int rows = first + kScreenRows <= kRows ? kScreenRows : kRows - first;
    std::memset(vga.TextMemory(), 0, 4000);
    std::memcpy(vga.TextMemory(), InfoText + 160 * first, static_cast<size_t>(160 * rows));
    std::vector<uint32_t> pixels = Frame(vga);
    all.insert(all.end(), pixels.begin(), pixels.begin() + kWidth * rows * kRowPixels);
  }
  return pc::WritePng(path, all, kWidth, kRows * kRowPixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: screenpreview MENU.png FORM.png EXIT.png STATUS.png INFO.png\n");
    return 2;
  }
  bool (*const draw[])(const std::string&) = {Menu, Form, Exit, Status, Info};
  for (int i = 0; i < 5; ++i) {
    if (!draw[i](argv[i + 1])) {
      std::fprintf(stderr, "screenpreview: cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
