// Screen sources and the generated array files.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/cp437.h"
#include "tools/screengen/screengen.h"

namespace screengen {

void Fail(const std::string& file, int line, const std::string& resource, int row, int column,
          const std::string& what) {
  std::string where = file + ":" + std::to_string(line) + ": " + resource;
  if (row >= 0) where += " row " + std::to_string(row);
  if (column >= 0) where += ", column " + std::to_string(column);
  throw SourceError(where + ": " + what);
}

void FailAt(const Grid& grid, int row, int column, const std::string& what) {
  const int line = row >= 0 && row < grid.Rows() ? grid.lines[static_cast<size_t>(row)] : 0;
  Fail(grid.file, line, grid.resource, row, column, what);
}

std::string Hex(int value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", value & 0xFF);
  return buf;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int NextCp437(const std::string& text, size_t& pos, char32_t& shown) {
  shown = cp437::DecodeUtf8(text, pos);
  if (shown == U'\uFFFD') return -1;
  return cp437::FromUnicode(shown);
}

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Describe(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  std::string s;
  cp437::AppendUtf8(s, cp);
  return "'" + s + "' (" + buf + ")";
}

// Legend value: two hex digits, or "empty" for character 0 in attribute 0x07.
constexpr int kEmpty = 0x100;

int ParseAttribute(const std::string& word) {
  if (word == "empty") return kEmpty;
  if (word.size() != 2) return -1;
  int v = 0;
  for (char c : word) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

Grid ReadScreen(const std::string& path, const std::string& resource, int rows) {
  const std::vector<std::string> lines = SplitLines(ReadFile(path));
  Grid g;
  g.resource = resource;
  g.file = path;
  std::map<char, int> legend;
  int blank = -1;

  enum { kHeader, kText, kColour } part = kHeader;
  std::vector<std::pair<int, std::string>> text, colour;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    if (line == "--- text" && part == kHeader) { part = kText; continue; }
    if (line == "--- colour" && part == kText) { part = kColour; continue; }
    if (part == kText) { text.emplace_back(lineNo, line); continue; }
    if (part == kColour) { colour.emplace_back(lineNo, line); continue; }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, a, b;
    words >> key >> a >> b;
    if (key == "colour" && a.size() == 1 && a[0] > ' ' && a[0] < 0x7F && ParseAttribute(b) >= 0) {
      if (legend.count(a[0])) Fail(path, lineNo, resource, -1, -1, "colour code '" + a + "' defined twice");
      legend[a[0]] = ParseAttribute(b);
    } else if (key == "blank" && ParseAttribute(a) >= 0 && ParseAttribute(a) != kEmpty && b.empty()) {
      blank = ParseAttribute(a);
    } else {
      Fail(path, lineNo, resource, -1, -1,
           "expected 'colour <code> <hex|empty>', 'blank <hex>', '--- text' or '--- colour', found \"" + line + "\"");
    }
  }
  const int lastLine = static_cast<int>(lines.size());
  if (part != kColour) Fail(path, lastLine, resource, -1, -1, "needs a '--- text' and then a '--- colour' layer");
  if (blank < 0) Fail(path, 1, resource, -1, -1, "needs a 'blank <hex>' line: the attribute of blank colour cells");
  if (static_cast<int>(text.size()) != rows)
    Fail(path, lastLine, resource, -1, -1,
         "text layer has " + std::to_string(text.size()) + " rows, needs exactly " + std::to_string(rows));
  if (static_cast<int>(colour.size()) != rows)
    Fail(path, lastLine, resource, -1, -1,
         "colour layer has " + std::to_string(colour.size()) + " rows, needs exactly " + std::to_string(rows));

  for (int r = 0; r < rows; ++r) {
    const auto& [textLine, t] = text[static_cast<size_t>(r)];
    const auto& [colourLine, c] = colour[static_cast<size_t>(r)];
    g.AddRow(textLine, Cell{0x20, static_cast<uint8_t>(blank)});
    size_t pos = 0;
    for (int col = 0; pos < t.size(); ++col) {
      char32_t shown;
      const int byte = NextCp437(t, pos, shown);
      if (col >= kColumns) Fail(path, textLine, resource, r, col, "text row is longer than 80 cells");
      if (byte < 0) Fail(path, textLine, resource, r, col, Describe(shown) + " has no code page 437 form");
      g.At(r, col).ch = static_cast<uint8_t>(byte);
    }
    if (c.size() > static_cast<size_t>(kColumns))
      Fail(path, colourLine, resource, r, kColumns, "colour row is longer than 80 cells");
    for (int col = 0; col < kColumns; ++col) {
      const char code = static_cast<size_t>(col) < c.size() ? c[static_cast<size_t>(col)] : ' ';
      Cell& cell = g.At(r, col);
      if (code == ' ') continue;
      auto it = legend.find(code);
      if (it == legend.end())
        Fail(path, colourLine, resource, r, col, std::string("unknown colour code '") + code + "'");
      if (it->second == kEmpty) {
        if (cell.ch != 0x20)
          Fail(path, textLine, resource, r, col, "an empty cell ('" + std::string(1, code) + "') must be blank in the text layer");
        cell = Cell{0x00, 0x07};
      } else {
        cell.attr = static_cast<uint8_t>(it->second);
      }
    }
  }
  return g;
}

std::vector<uint8_t> Bytes(const Grid& g) {
  std::vector<uint8_t> out;
  out.reserve(g.cells.size() * 2);
  for (const Cell& c : g.cells) {
    out.push_back(c.ch);
    out.push_back(c.attr);
  }
  return out;
}

void WriteArray(const std::string& outPath, const std::string& name, size_t size, const std::vector<uint8_t>& bytes,
                const std::string& from) {
  if (bytes.size() > size)
    throw SourceError(from + ": " + name + " would be " + std::to_string(bytes.size()) + " bytes, at most " +
                      std::to_string(size));
  std::ostringstream s;
  s << "// Generated by screengen from " << from << ". Edit the source, not this file.\n"
    << "#include \"apply/resources/resources.h\"\n\n"
    << "const uint8_t " << name << "[" << size << "] = {\n";
  for (size_t i = 0; i < size; ++i) {
    if (i % 16 == 0) s << "   ";
    s << ' ' << Hex(i < bytes.size() ? bytes[i] : 0) << ',';
    if (i % 16 == 15 || i + 1 == size) s << '\n';
  }
  s << "};\n";
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << s.str();
  if (!out) throw SourceError(outPath + ": cannot be written");
}

}  // namespace screengen
