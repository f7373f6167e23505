// fontgen: turns glyph-art files into the 4096-byte ProgramFont array.
//
//   fontgen --out font.cpp [--sheet sheet.png] [--sample sample.png] art.txt...
//
// Art format, per glyph: a header line "0xHH U+XXXX [char]" naming the code and the
// Unicode character it stands for (code page 437), then 16 rows of 8 columns, '#' ink
// and '.' paper, top row first. Lines starting with ';' are comments; blank lines may
// separate glyphs. Every code 0x00-0xFF must appear exactly once across all files.
// Any fault stops the build with "file:line:column: error: ...".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "pc/frontend/png.h"

namespace {

constexpr int kRows = 16;
constexpr int kCols = 8;
constexpr int kGlyphs = 256;
constexpr int kMaxErrors = 20;

using Font = std::array<uint8_t, kGlyphs * kRows>;

struct Origin {
  std::string file;
  int line = 0;  // header line; 0 while the code is undefined
};

struct Parser {
  Font font{};
  std::array<Origin, kGlyphs> origin{};
  bool failed = false;
  int errors = 0;

  // Reports one fault; after a screenful, a file that is not glyph art at all gets no more.
  void Error(const std::string& file, int line, int col, const std::string& msg) {
    failed = true;
    if (++errors > kMaxErrors) return;
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", file.c_str(), line, col, msg.c_str());
    if (errors == kMaxErrors) std::fprintf(stderr, "fontgen: error: too many errors, the rest not shown\n");
  }

  static std::string Hex(int code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(code));
    return buf;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads hex digits at text[pos..]; returns the value or -1, advancing pos.
  static long ReadHex(std::string_view text, size_t& pos, size_t maxDigits) {
    long v = 0;
    size_t n = 0;
    while (pos < text.size() && n < maxDigits && HexDigit(text[pos]) >= 0) {
      v = v * 16 + HexDigit(text[pos++]);
      ++n;
    }
    return n == 0 ? -1 : v;
  }

  static bool IsSpace(char c) { return c == ' ' || c == '\t'; }

  // The expected Unicode form of a code; 0x00 is the empty cell and written U+0000.
  static char32_t Expected(int code) {
    return code == 0 ? U'\0' : cp437::ToUnicode(static_cast<uint8_t>(code));
  }

  // Parses "0xHH U+XXXX [char]"; returns the code or -1 after reporting.
  int Header(const std::string& file, int lineNo, std::string_view text) {
    size_t pos = 0;
    if (text.size() < 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
      Error(file, lineNo, 1, "expected a glyph header \"0xHH U+XXXX\" or a row of '#' and '.'");
      return -1;
    }
    pos = 2;
    size_t start = pos;
    long code = ReadHex(text, pos, 2);
    if (code < 0 || pos != start + 2) {
      Error(file, lineNo, static_cast<int>(start) + 1, "glyph code must be two hex digits (0x00 to 0xFF)");
      return -1;
    }
    if (pos < text.size() && !IsSpace(text[pos])) {
      Error(file, lineNo, static_cast<int>(pos) + 1, "expected a space after the glyph code");
      return -1;
    }
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (pos + 2 > text.size() || text[pos] != 'U' || text[pos + 1] != '+') {
      Error(file, lineNo, static_cast<int>(pos) + 1, "expected the Unicode character as U+XXXX after the code");
      return -1;
    }
    size_t uStart = pos;
    pos += 2;
    long cp = ReadHex(text, pos, 6);
    if (cp < 0 || (pos < text.size() && !IsSpace(text[pos]))) {
      Error(file, lineNo, static_cast<int>(uStart) + 1, "malformed U+XXXX");
      return -1;
    }
    char32_t want = Expected(static_cast<int>(code));
    if (static_cast<char32_t>(cp) != want) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "glyph %s stands for U+%04X in code page 437, not U+%04lX",
                    Hex(static_cast<int>(code)).c_str(), static_cast<unsigned>(want), cp);
      Error(file, lineNo, static_cast<int>(uStart) + 1, buf);
      return -1;
    }
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (pos < text.size()) {
      // The optional character itself must agree with the U+ form.
      size_t cpos = pos;
      char32_t shown = cp437::DecodeUtf8(text, cpos);
      while (cpos < text.size() && IsSpace(text[cpos])) ++cpos;
      if (shown != want || cpos != text.size()) {
        Error(file, lineNo, static_cast<int>(pos) + 1, "the character after U+XXXX must be that character, alone");
        return -1;
      }
    }
    return static_cast<int>(code);
  }

  void ParseFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: error: cannot read the file\n", file.c_str());
      failed = true;
      return;
    }
    std::string line;
    int lineNo = 0;
    int code = -1;     // glyph being read, -1 between glyphs
    int headerLine = 0;
    int row = 0;
    bool skip = false;  // the current header was bad: swallow its rows quietly
    while (std::getline(in, line)) {
      ++lineNo;
      while (!line.empty() && (line.back() == '\r' || IsSpace(line.back()))) line.pop_back();
      bool isRow = !line.empty() && (line[0] == '#' || line[0] == '.');
      // Inside a glyph anything but a blank line, a comment or the next header is a row,
      // so a stray character is reported where it stands.
      if (code >= 0 && !line.empty() && line[0] != ';' && line.compare(0, 2, "0x") != 0) isRow = true;
      if (code >= 0 || skip) {
        if (!isRow) {
          if (!skip)
            Error(file, lineNo, 1,
                  "glyph " + Hex(code) + " has " + std::to_string(row) + " rows; it needs " +
                      std::to_string(kRows));
          code = -1;
          skip = false;
        } else {
          if (!skip) Row(file, lineNo, line, code, row);
          if (++row == kRows) {
            code = -1;
            skip = false;
          }
          continue;
        }
      }
      if (line.empty() || line[0] == ';') continue;
      if (isRow) {
        Error(file, lineNo, 1, "row outside a glyph (more than 16 rows, or no header before it)");
        continue;
      }
      int c = Header(file, lineNo, line);
      row = 0;
      if (c < 0) {
        skip = true;
        continue;
      }
      if (origin[static_cast<size_t>(c)].line != 0) {
        const Origin& o = origin[static_cast<size_t>(c)];
        Error(file, lineNo, 1,
              "glyph " + Hex(c) + " defined twice (first at " + o.file + ":" + std::to_string(o.line) + ")");
        skip = true;
        continue;
      }
      origin[static_cast<size_t>(c)] = {file, lineNo};
      code = c;
      headerLine = lineNo;
    }
    if (code >= 0)
      Error(file, lineNo + 1, 1,
            "end of file inside glyph " + Hex(code) + " (header at line " + std::to_string(headerLine) + ") after " +
                std::to_string(row) + " rows; it needs " + std::to_string(kRows));
  }

  void Row(const std::string& file, int lineNo, const std::string& text, int code, int row) {
    uint8_t bits = 0;
    for (size_t i = 0; i < text.size() && i < kCols; ++i) {
      char ch = text[i];
      if (ch == '#') {
        bits = static_cast<uint8_t>(bits | (0x80 >> i));
      } else if (ch != '.') {
        Error(file, lineNo, static_cast<int>(i) + 1,
              std::string("bad character in a row of glyph ") + Hex(code) + "; only '#' (ink) and '.' (paper)");
        return;
      }
    }
    if (text.size() != kCols) {
      Error(file, lineNo, static_cast<int>(std::min(text.size(), static_cast<size_t>(kCols))) + 1,
            "row " + std::to_string(row) + " of glyph " + Hex(code) + " is " + std::to_string(text.size()) +
                " columns wide; it must be 8");
      return;
    }
    font[static_cast<size_t>(code * kRows + row)] = bits;
  }

  // Codes shown as an empty cell: the empty-cell code, space and no-break space.
  void CheckBlank(int code) {
    const Origin& o = origin[static_cast<size_t>(code)];
    for (int r = 0; r < kRows; ++r) {
      uint8_t bits = font[static_cast<size_t>(code * kRows + r)];
      if (bits == 0) continue;
      int col = 0;
      while (!(bits & (0x80 >> col))) ++col;
      Error(o.file, o.line + 1 + r, col + 1, "glyph " + Hex(code) + " must be blank (no ink)");
      return;
    }
  }

  void Finish() {
    std::string missing;
    int count = 0;
    for (int c = 0; c < kGlyphs; ++c) {
      if (origin[static_cast<size_t>(c)].line != 0) continue;
      if (count++ < 16) missing += (missing.empty() ? "" : " ") + Hex(c);
    }
    if (count > 0) {
      std::fprintf(stderr, "fontgen: error: %d glyph(s) missing from the art files: %s%s\n", count, missing.c_str(),
                   count > 16 ? " ..." : "");
      failed = true;
      return;
    }
    for (int c : {0x00, 0x20, 0xFF}) CheckBlank(c);
  }
};

bool WriteSource(const std::string& path, const Font& font, const std::vector<std::string>& inputs) {
  std::ostringstream out;
  out << "// Generated by tools/fontgen from";
  for (const auto& in : inputs) {
    size_t slash = in.find_last_of('/');
    out << ' ' << (slash == std::string::npos ? in : in.substr(slash + 1));
  }
  out << "; edit the glyph art, not this file.\n";
  out << "#include \"apply/resources/resources.h\"\n\n";
  out << "const uint8_t ProgramFont[4096] = {\n";
  for (int c = 0; c < kGlyphs; ++c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(c));
    out << "    // " << buf << "\n   ";
    for (int r = 0; r < kRows; ++r) {
      std::snprintf(buf, sizeof buf, " 0x%02X,", static_cast<unsigned>(font[static_cast<size_t>(c * kRows + r)]));
      out << buf;
    }
    out << "\n";
  }
  out << "};\n";
  // Write through a temporary so an interrupted run never leaves half a file.
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << out.str();
    if (!f) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

struct Image {
  int width, height;
  std::vector<uint32_t> px;
  Image(int w, int h, uint32_t fill) : width(w), height(h), px(static_cast<size_t>(w * h), fill) {}
  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<size_t>(y * width + x)] = c;
  }
};

// One text cell 9 dots wide, as a VGA shows it: the 9th column repeats the 8th for the
// line-graphics codes 0xC0-0xDF and is paper otherwise.
void DrawCell(Image& img, const Font& font, int code, int x0, int y0, int scale, uint32_t ink, uint32_t paper) {
  for (int r = 0; r < kRows; ++r) {
    uint8_t bits = font[static_cast<size_t>(code * kRows + r)];
    for (int col = 0; col < 9; ++col) {
      bool on = col < 8 ? (bits & (0x80 >> col)) != 0 : (code >= 0xC0 && code <= 0xDF && (bits & 1));
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) img.Set(x0 + col * scale + dx, y0 + r * scale + dy, on ? ink : paper);
    }
  }
}

bool WritePngFile(const std::string& path, const Image& img) { return pc::WritePng(path, img.px, img.width, img.height); }

// The 16x16 code sheet; neighbouring cells differ slightly in paper so cell bounds show
// while box and block glyphs still visibly join.
bool WriteSheet(const std::string& path, const Font& font) {
  constexpr int kScale = 2;
  Image img(16 * 9 * kScale, 16 * kRows * kScale, 0);
  for (int c = 0; c < kGlyphs; ++c) {
    int cx = c % 16, cy = c / 16;
    uint32_t paper = ((cx + cy) & 1) ? 0x101830 : 0x000000;
    DrawCell(img, font, c, cx * 9 * kScale, cy * kRows * kScale, kScale, 0xD0D0D0, paper);
  }
  return WritePngFile(path, img);
}

// A few lines of the kind of text the screens show, framed, to judge the font at
// reading size and see box lines and blocks join.
bool WriteSample(const std::string& path, const Font& font) {
  static const char* const kText[] = {
      "VORTAXiS  -  iNFORMATiON  -  APPLY  -  EXiT",
      "",
      "\xFE The quick brown fox jumps over the lazy dog. 0123456789 (+-*/=) [{<>}]",
      "\xFE THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! @#$%^&_~`'\":;,.?\\|",
      "\xFE Gr\x81\xE1" "e, fa\x87" "ade, na\x8Bve, se\xA4or, \x92r\x94, \x99k\x94  \xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7"
      "\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF \xF0\xF1\xF2\xF3\xF6\xF7\xF8\xFB\xFC\xFD",
      "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17"
      "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F \x7F \x9B\x9C\x9D\x9E\x9F \xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF",
      "",
      "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2\xDB\xDB\xDB\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0  "
      "\xDC\xDC\xDC\xDF\xDF\xDF \xDD\xDE\xDD\xDE  level meter: \xFA \xF9 - \x07 \x04 \xFE   \x1E , \x1F",
  };
  // Box samples: single, double and both mixtures, side by side.
  static const char* const kBoxes[] = {
      "\xDA\xC4\xC4\xC2\xC4\xC4\xBF \xC9\xCD\xCD\xCB\xCD\xCD\xBB \xD5\xCD\xCD\xD1\xCD\xCD\xB8 "
      "\xD6\xC4\xC4\xD2\xC4\xC4\xB7",
      "\xB3  \xB3  \xB3 \xBA  \xBA  \xBA \xB3  \xB3  \xB3 \xBA  \xBA  \xBA",
      "\xC3\xC4\xC4\xC5\xC4\xC4\xB4 \xCC\xCD\xCD\xCE\xCD\xCD\xB9 \xC6\xCD\xCD\xD8\xCD\xCD\xB5 "
      "\xC7\xC4\xC4\xD7\xC4\xC4\xB6",
      "\xB3  \xB3  \xB3 \xBA  \xBA  \xBA \xB3  \xB3  \xB3 \xBA  \xBA  \xBA",
      "\xC0\xC4\xC4\xC1\xC4\xC4\xD9 \xC8\xCD\xCD\xCA\xCD\xCD\xBC \xD4\xCD\xCD\xCF\xCD\xCD\xBE "
      "\xD3\xC4\xC4\xD0\xC4\xC4\xBD",
  };
  constexpr int kScale = 2;
  constexpr int kWidth = 80;
  constexpr int kTextRows = static_cast<int>(sizeof kText / sizeof kText[0]);
  constexpr int kBoxRows = static_cast<int>(sizeof kBoxes / sizeof kBoxes[0]);
  constexpr int kHeight = kTextRows + 2 + kBoxRows;
  std::vector<std::array<uint8_t, kWidth>> screen(kHeight);
  for (auto& row : screen) row.fill(' ');
  auto put = [&](int y, int x, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size() && x + static_cast<int>(i) < kWidth; ++i)
      screen[static_cast<size_t>(y)][static_cast<size_t>(x) + i] = static_cast<uint8_t>(bytes[i]);
  };
  // Double frame around the text, the frame's side cells in 0xBA/0xC8-style codes.
  screen[0].fill(0xCD);
  screen[0][0] = 0xC9;
  screen[0][kWidth - 1] = 0xBB;
  screen[kTextRows + 1].fill(0xCD);
  screen[kTextRows + 1][0] = 0xC8;
  screen[kTextRows + 1][kWidth - 1] = 0xBC;
  for (int y = 0; y < kTextRows; ++y) {
    screen[static_cast<size_t>(y + 1)][0] = 0xBA;
    screen[static_cast<size_t>(y + 1)][kWidth - 1] = 0xBA;
    put(y + 1, 2, kText[y]);
  }
  for (int y = 0; y < kBoxRows; ++y) put(kTextRows + 2 + y, 1, kBoxes[y]);

  Image img(kWidth * 9 * kScale, kHeight * kRows * kScale, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t ink = (y == 0 || y > kTextRows) ? 0x00AAAA : 0xAAAAAA;
      DrawCell(img, font, screen[static_cast<size_t>(y)][static_cast<size_t>(x)], x * 9 * kScale,
               y * kRows * kScale, kScale, ink, 0x000000);
    }
  return WritePngFile(path, img);
}

int Usage() {
  std::fprintf(stderr, "usage: fontgen --out font.cpp [--sheet sheet.png] [--sample sample.png] art.txt...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, sheet, sample;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--out" || a == "--sheet" || a == "--sample") && i + 1 < argc) {
      (a == "--out" ? out : a == "--sheet" ? sheet : sample) = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      inputs.emplace_back(a);
    }
  }
  if (out.empty() || inputs.empty()) return Usage();

  static Parser parser;  // 4 KiB font plus origins: keep it off the stack
  for (const auto& in : inputs) parser.ParseFile(in);
  if (!parser.failed) parser.Finish();
  if (parser.failed) return 1;

  if (!WriteSource(out, parser.font, inputs)) {
    std::fprintf(stderr, "%s: error: cannot write the generated font\n", out.c_str());
    return 1;
  }
  if (!sheet.empty() && !WriteSheet(sheet, parser.font)) {
    std::fprintf(stderr, "%s: error: cannot write the font sheet\n", sheet.c_str());
    return 1;
  }
  if (!sample.empty() && !WriteSample(sample, parser.font)) {
    std::fprintf(stderr, "%s: error: cannot write the font sample\n", sample.c_str());
    return 1;
  }
  return 0;
}
