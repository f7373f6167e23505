#include "pc/frontend/screen_text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include "common/cp437.h"

namespace pc {
namespace {

void AppendSgrColour(std::string& out, int base, uint32_t rgb) {
  out += ";" + std::to_string(base) + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" +
         std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

bool Blank(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

}  // namespace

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

std::string ScreenForTerminal(const Frame& frame, int rows, TextEncoding encoding, bool colour) {
  const TextScreen cells = frame.Cells();
  std::string out;
  for (int r = 0; r < rows && r < kTextRows; ++r) {
    const Cell* row = &cells[static_cast<size_t>(r * kTextCols)];
    int end = kTextCols;
    while (end > 0 && Blank(row[end - 1].ch) && (!colour || frame.Colours(row[end - 1].attr).bg == 0)) --end;
    std::optional<CellColours> current;
    for (int c = 0; c < end; ++c) {
      if (colour) {
        const CellColours cc = frame.Colours(row[c].attr);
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
