#include "pc/frontend/screen_text.h"

#include <cstdlib>

#include "common/ascii.h"
#include "common/cp437.h"

namespace pc {
namespace {

// The 16 colours of the SGR codes 30-37 and 90-97 in their order, as a PC shows them.
constexpr uint32_t kSgr16[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
// The levels of xterm's 6x6x6 colour cube (colours 16-231); 232-255 are greys 8, 18 ... 238.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Distance(uint32_t a, uint32_t b) {
  const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF),
            dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF),
            db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

int NearestLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

int Nearest256(uint32_t rgb) {
  const int r = NearestLevel(static_cast<int>(rgb >> 16 & 0xFF)), g = NearestLevel(static_cast<int>(rgb >> 8 & 0xFF)),
            b = NearestLevel(static_cast<int>(rgb & 0xFF));
  const auto cube = static_cast<uint32_t>(kCubeLevels[r] << 16 | kCubeLevels[g] << 8 | kCubeLevels[b]);
  int grey = 0;
  for (int i = 1; i < 24; ++i) {
    if (Distance(rgb, static_cast<uint32_t>(8 + 10 * i) * 0x010101u) <
        Distance(rgb, static_cast<uint32_t>(8 + 10 * grey) * 0x010101u)) {
      grey = i;
    }
  }
  const bool greyCloser = Distance(rgb, static_cast<uint32_t>(8 + 10 * grey) * 0x010101u) < Distance(rgb, cube);
  return greyCloser ? 232 + grey : 16 + 36 * r + 6 * g + b;
}

int Nearest16(uint32_t rgb) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (Distance(rgb, kSgr16[i]) < Distance(rgb, kSgr16[best])) best = i;
  }
  return best;
}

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

void AppendGlyph(std::string& out, uint8_t ch, Charset encoding) {
  if (encoding == Charset::kUtf8) {
    cp437::AppendUtf8(out, cp437::ToUnicode(ch));
  } else if (ch == 0) {
    out += ' ';
  } else if (ch < 0x20 || ch == 0x7F) {
    out += '.';  // a control byte would move the terminal's cursor instead of drawing
  } else {
    out += static_cast<char>(ch);
  }
}

std::string ScreenForTerminal(const Frame& frame, int rows, Charset encoding, ColourDepth depth) {
  const bool colour = depth != ColourDepth::kNone;
  const TextScreen cells = frame.Cells();
  std::string out;
  for (int r = 0; r < rows && r < kTextRows; ++r) {
    const Cell* row = &cells[static_cast<size_t>(r * kTextCols)];
    int end = kTextCols;
    while (end > 0 && BlankGlyph(row[end - 1].ch) && (!colour || frame.Colours(row[end - 1].attr).bg == 0)) --end;
    std::optional<CellColours> current;
    for (int c = 0; c < end; ++c) {
      if (colour) {
        const CellColours cc = frame.Colours(row[c].attr);
        if (!current || current->fg != cc.fg || current->bg != cc.bg || current->blink != cc.blink) {
          out += cc.blink ? "\x1b[0;5;" : "\x1b[0;";
          AppendSgrColour(out, false, cc.fg, depth);
          out += ';';
          AppendSgrColour(out, true, cc.bg, depth);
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

ColourDepth TerminalColourDepth() {
  const std::string colorterm = ascii::Lower(std::getenv("COLORTERM")), term = ascii::Lower(std::getenv("TERM"));
  if (colorterm == "truecolor" || colorterm == "24bit" || term.ends_with("-direct")) return ColourDepth::k24Bit;
  if (term.find("256col") != std::string::npos) return ColourDepth::k256;
  if (term == "dumb") return ColourDepth::kNone;
  return ColourDepth::k16;
}

void AppendSgrColour(std::string& out, bool background, uint32_t rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k24Bit:
      out += (background ? "48;2;" : "38;2;") + std::to_string(rgb >> 16 & 0xFF) + ";" +
             std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF);
      return;
    case ColourDepth::k256:
      out += (background ? "48;5;" : "38;5;") + std::to_string(Nearest256(rgb));
      return;
    case ColourDepth::k16:
    case ColourDepth::kNone: {
      const int n = Nearest16(rgb);
      out += std::to_string((background ? 40 : 30) + (n & 7) + (n >= 8 ? 60 : 0));
      return;
    }
  }
}

}  // namespace pc
