#include "pc/frontend/screen_text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include "common/cp437.h"
#include "pc/vga.h"

namespace pc {
namespace {

constexpr int kCells = 16384;  // 32 KB of character/attribute pairs

void AppendSgrColour(std::string& out, int base, uint32_t rgb) {
  out += ";" + std::to_string(base) + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" +
         std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

bool Blank(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

}  // namespace

TextScreen VisibleCells(const Vga& vga) {
  const uint8_t* mem = vga.TextMemory();
  const int start = vga.Crtc(0x0C) << 8 | vga.Crtc(0x0D);
  const int height = (vga.Crtc(0x09) & 0x1F) + 1;
  const int preset = vga.Crtc(0x08) & 0x1F;
  const int lineCompare = vga.Crtc(0x18) | (vga.Crtc(0x07) & 0x10) << 4 | (vga.Crtc(0x09) & 0x40) << 3;
  const int stride = vga.Crtc(0x13) ? vga.Crtc(0x13) * 2 : kTextCols;
  TextScreen cells{};
  for (int r = 0; r < kTextRows; ++r) {
    const int y = r * 16 + 8;
    int first;
    if (y > lineCompare) {
      first = (y - lineCompare - 1) / height * stride;
    } else {
      first = start + (y + preset) / height * stride;
    }
    for (int c = 0; c < kTextCols; ++c) {
      const int cell = (first + c) % kCells;
      cells[static_cast<size_t>(r * kTextCols + c)] = Cell{mem[2 * cell], mem[2 * cell + 1]};
    }
  }
  return cells;
}

std::optional<CursorPos> VisibleCursor(const Vga& vga) {
  if (vga.Crtc(0x0A) & 0x20) return std::nullopt;
  const int start = vga.Crtc(0x0C) << 8 | vga.Crtc(0x0D);
  const int at = (vga.Crtc(0x0E) << 8 | vga.Crtc(0x0F)) - start;
  if (at < 0 || at >= kTextCols * kTextRows) return std::nullopt;
  return CursorPos{at / kTextCols, at % kTextCols};
}

std::string ScreenUtf8(const TextScreen& cells) {
  std::string out;
  out.reserve(cells.size() * 3 + kTextRows);
  for (int r = 0; r < kTextRows; ++r) {
    for (int c = 0; c < kTextCols; ++c) {
      cp437::AppendUtf8(out, cp437::ToUnicode(cells[static_cast<size_t>(r * kTextCols + c)].ch));
    }
    out += '\n';
  }
  return out;
}

void AppendGlyph(std::string& out, uint8_t ch, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) {
    cp437::AppendUtf8(out, cp437::ToUnicode(ch));
  } else if (ch == 0) {
    out += ' ';
  } else if (ch < 0x20 || ch == 0x7F) {
    out += '.';  // a control byte would move the terminal's cursor instead of drawing
  } else {
    out += static_cast<char>(ch);
  }
}

CellColours ColoursOf(const Vga& vga, uint8_t attr) {
  const bool blinkMode = (vga.AttributeReg(0x10) & 0x08) != 0;
  const int bg = blinkMode ? (attr >> 4 & 7) : (attr >> 4);
  return CellColours{vga.ColourOf(attr & 15), vga.ColourOf(bg), blinkMode && (attr & 0x80)};
}

std::string ScreenForTerminal(const TextScreen& cells, const Vga& vga, int rows, TextEncoding encoding,
                              bool colour) {
  std::string out;
  for (int r = 0; r < rows && r < kTextRows; ++r) {
    const Cell* row = &cells[static_cast<size_t>(r * kTextCols)];
    int end = kTextCols;
    while (end > 0 && Blank(row[end - 1].ch) && (!colour || ColoursOf(vga, row[end - 1].attr).bg == 0)) --end;
    std::optional<CellColours> current;
    for (int c = 0; c < end; ++c) {
      if (colour) {
        const CellColours cc = ColoursOf(vga, row[c].attr);
        if (!current || current->fg != cc.fg || current->bg != cc.bg || current->blink != cc.blink) {
          out += cc.blink ? "\x1b[0;5" : "\x1b[0";
          AppendSgrColour(out, 38, cc.fg);
          AppendSgrColour(out, 48, cc.bg);
          out += 'm';
          current = cc;
        }
      }
      AppendGlyph(out, row[c].ch, encoding);
    }
    if (colour && current) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

TextEncoding LocaleEncoding() {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8 ? TextEncoding::kUtf8 : TextEncoding::kCp437;
}

}  // namespace pc
