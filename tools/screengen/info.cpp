// The information text: marked-up prose laid out into rows of 80 cells.
//
//   ; comment                    @colour <code> <hex>     @body <code>
//   @margins <first> <last>      @align left|justify      @header <rule> <shade> <text>
//   @logo <screen> <first> <last>   rows of a screen source, copied as they are
//   @blank [n]    @rule <code> [char]    @bullet <code> [char]
//   ## Title      a section's header row
//   > line        one centred row
//   - text        a bullet paragraph
//   | text        one row as written, from the left margin
//   text          paragraph lines, joined and word-wrapped; a blank line ends a paragraph
//   {c:words}     words in colour c, closed on the same line; "{{" is a literal "{"
#include <filesystem>
#include <set>
#include <sstream>

#include "common/cp437.h"
#include "tools/screengen/screengen.h"

namespace screengen {
namespace {

const char* const kResource = "InfoText";

// A character on its way to a cell: byte, colour code and where it came from.
struct Styled {
  uint8_t ch;
  char colour;
  int line;
};
using Run = std::vector<Styled>;

struct Layout {
  std::string file;
  std::map<char, int> legend;
  char body = 0;
  int left = 4, right = 75;
  bool justify = false;
  char rule = 0, shade = 0, title = 0;
  char bulletColour = 0;
  std::string bullet = "■";
  int logoRow = -1, logoRows = 0, logoLine = 0;
  std::vector<std::vector<Styled>> rows;  // every row 80 styled cells
  std::vector<int> rowLines;

  [[noreturn]] void Error(int line, const std::string& what, int column = -1) const {
    Fail(file, line, kResource, static_cast<int>(rows.size()), column, what);
  }

  void NeedBody(int line) const {
    if (!body) Error(line, "needs '@body <code>' before any text");
  }

  void NewRow(int line) {
    if (static_cast<int>(rows.size()) >= kInfoRows) Error(line, "the text runs past its 157 rows");
    rows.emplace_back(kColumns, Styled{0x20, body, line});
    rowLines.push_back(line);
  }

  // Places a run on a new row from column `at`.
  void PutRow(const Run& run, int at, int line) {
    if (at < 0 || at + static_cast<int>(run.size()) > kColumns)
      Error(line, "line of " + std::to_string(run.size()) + " cells does not fit the row", at < 0 ? 0 : at);
    NewRow(line);
    for (size_t i = 0; i < run.size(); ++i) rows.back()[static_cast<size_t>(at) + i] = run[i];
  }

  int Width() const { return right - left + 1; }
};

// Parses inline colour markup of one source line into styled characters.
Run ParseInline(const Layout& L, const std::string& text, int line, char base) {
  Run out;
  char colour = base;
  bool inSpan = false;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '{') {
      if (pos + 1 < text.size() && text[pos + 1] == '{') {
        out.push_back({'{', colour, line});
        pos += 2;
        continue;
      }
      if (inSpan || pos + 2 >= text.size() || text[pos + 2] != ':')
        L.Error(line, "colour markup is \"{c:words}\" and does not nest");
      colour = text[pos + 1];
      inSpan = true;
      pos += 3;
      continue;
    }
    if (text[pos] == '}' && inSpan) {
      colour = base;
      inSpan = false;
      ++pos;
      continue;
    }
    char32_t shown;
    const int byte = NextCp437(text, pos, shown);
    if (byte < 0 || shown == U'\t') {
      std::string s;
      cp437::AppendUtf8(s, shown);
      L.Error(line, "'" + s + "' has no code page 437 form");
    }
    out.push_back({static_cast<uint8_t>(byte), colour, line});
  }
  if (inSpan) L.Error(line, "colour markup opened with '{' is not closed");
  return out;
}

// Word-wraps a paragraph between the margins; `lead` stands before the first row and
// `indent` blank cells before the others.
void Wrap(Layout& L, const Run& text, const Run& lead, int indent) {
  std::vector<Run> words;
  std::vector<Styled> gaps;  // the space before each word, in its colour
  Run word;
  Styled pending{0x20, L.body, 0};
  for (const Styled& s : text) {
    if (s.ch == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      pending = s;
      continue;
    }
    if (word.empty()) gaps.push_back(pending);
    word.push_back(s);
  }
  if (!word.empty()) words.push_back(word);

  const int width = L.Width() - indent;
  size_t first = 0;
  bool firstRow = true;
  while (first < words.size()) {
    const int line = words[first].front().line;
    int used = static_cast<int>(words[first].size());
    if (used > width) L.Error(line, "a word is longer than the text is wide", L.left + indent);
    size_t last = first + 1;
    while (last < words.size() && used + 1 + static_cast<int>(words[last].size()) <= width)
      used += 1 + static_cast<int>(words[last++].size());
    // Justified rows spread the spare cells evenly over their gaps.
    const bool stretch = L.justify && last < words.size() && last - first > 1;
    const int spare = width - used, slots = static_cast<int>(last - first) - 1;
    Run row = firstRow ? lead : Run(static_cast<size_t>(indent), Styled{0x20, L.body, line});
    for (size_t w = first; w < last; ++w) {
      if (w > first) {
        int n = 1;
        const int gap = static_cast<int>(w - first);
        if (stretch) n += gap * spare / slots - (gap - 1) * spare / slots;
        for (int i = 0; i < n; ++i) row.push_back(gaps[w]);
      }
      row.insert(row.end(), words[w].begin(), words[w].end());
    }
    L.PutRow(row, L.left, line);
    first = last;
    firstRow = false;
  }
}

void Header(Layout& L, const std::string& title, int line) {
  if (!L.rule) L.Error(line, "needs '@header <rule> <shade> <text>' before the first '##'");
  Run t = ParseInline(L, " " + title + " ", line, L.title);
  Run row;
  const std::string shadeLeft = "░▒▓█", shadeRight = "█▓▒░";
  Run sl = ParseInline(L, shadeLeft, line, L.shade), sr = ParseInline(L, shadeRight, line, L.shade);
  const int inner = static_cast<int>(t.size() + sl.size() + sr.size());
  if (inner > L.Width()) L.Error(line, "header is wider than the text", L.left);
  const int before = (L.Width() - inner) / 2, after = L.Width() - inner - before;
  for (int i = 0; i < before; ++i) row.push_back({0xC4, L.rule, line});
  row.insert(row.end(), sl.begin(), sl.end());
  row.insert(row.end(), t.begin(), t.end());
  row.insert(row.end(), sr.begin(), sr.end());
  for (int i = 0; i < after; ++i) row.push_back({0xC4, L.rule, line});
  L.PutRow(row, L.left, line);
}

char Code(const Layout& L, const std::string& word, int line) {
  if (word.size() != 1) L.Error(line, "a colour code is one character, found \"" + word + "\"");
  return word[0];
}

}  // namespace

Grid LayoutInfoText(const std::string& path) {
  Layout L;
  L.file = path;
  std::istringstream in(ReadFile(path));
  std::string raw;
  int lineNo = 0;

  Run para;
  bool bullet = false;
  int paraLine = 0;
  auto flush = [&] {
    if (para.empty() && !bullet) return;
    if (bullet) {
      Run lead = ParseInline(L, L.bullet + " ", paraLine, L.bulletColour ? L.bulletColour : L.body);
      Wrap(L, para, lead, 2);
    } else {
      Wrap(L, para, Run{}, 0);
    }
    para.clear();
    bullet = false;
  };
  auto append = [&](const std::string& text, int line) {
    if (para.empty()) paraLine = line;
    else para.push_back({0x20, L.body, line});
    Run r = ParseInline(L, text, line, L.body);
    para.insert(para.end(), r.begin(), r.end());
  };

  while (std::getline(in, raw)) {
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = raw;
    if (!line.empty() && line[0] == ';') continue;
    const size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) {
      flush();
      continue;
    }
    if (line[0] == '@') {
      flush();
      std::istringstream w(line.substr(1));
      std::string key, a, b, c;
      w >> key >> a >> b >> c;
      if (key == "colour") {
        const int v = b.size() == 2 ? static_cast<int>(std::strtol(b.c_str(), nullptr, 16)) : -1;
        if (a.size() != 1 || b.size() != 2 || b.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          L.Error(lineNo, "expected '@colour <code> <two hex digits>'");
        L.legend[a[0]] = v;
      } else if (key == "body") {
        L.body = Code(L, a, lineNo);
      } else if (key == "margins") {
        L.left = std::atoi(a.c_str());
        L.right = std::atoi(b.c_str());
        if (L.left < 0 || L.right >= kColumns || L.right - L.left < 20) L.Error(lineNo, "margins must lie in 0..79, 20 apart");
      } else if (key == "align") {
        if (a != "left" && a != "justify") L.Error(lineNo, "expected '@align left' or '@align justify'");
        L.justify = a == "justify";
      } else if (key == "header") {
        L.rule = Code(L, a, lineNo);
        L.shade = Code(L, b, lineNo);
        L.title = Code(L, c, lineNo);
      } else if (key == "bullet") {
        L.bulletColour = Code(L, a, lineNo);
        if (!b.empty()) L.bullet = b;
        if (ParseInline(L, L.bullet, lineNo, L.bulletColour).size() != 1) L.Error(lineNo, "expected '@bullet <code> [character]'");
      } else if (key == "blank") {
        L.NeedBody(lineNo);
        const int n = a.empty() ? 1 : std::atoi(a.c_str());
        if (n < 1) L.Error(lineNo, "expected '@blank [count]'");
        for (int i = 0; i < n; ++i) L.NewRow(lineNo);
      } else if (key == "rule") {
        L.NeedBody(lineNo);
        const char colour = Code(L, a, lineNo);
        Run ch = ParseInline(L, b.empty() ? "─" : b, lineNo, colour);
        if (ch.size() != 1) L.Error(lineNo, "expected '@rule <code> <character>'");
        L.PutRow(Run(static_cast<size_t>(L.Width()), ch[0]), L.left, lineNo);
      } else if (key == "logo") {
        const std::string screen = (std::filesystem::path(path).parent_path() / a).string();
        const int first = std::atoi(b.c_str()), last = std::atoi(c.c_str());
        const Grid menu = ReadScreen(screen, "MenuScreen", 23);
        if (first < 0 || last < first || last >= menu.Rows()) L.Error(lineNo, "expected '@logo <screen> <first row> <last row>'");
        L.logoRow = static_cast<int>(L.rows.size());
        L.logoLine = lineNo;
        L.logoRows = last - first + 1;
        for (int r = first; r <= last; ++r) {
          L.NewRow(lineNo);
          for (int col = 0; col < kColumns; ++col) {
            const Cell& cell = menu.At(r, col);
            // Menu attributes go in by value, under a code no source can name.
            L.legend[static_cast<char>(0x80 | cell.attr)] = cell.attr;
            L.rows.back()[static_cast<size_t>(col)] = Styled{cell.ch, static_cast<char>(0x80 | cell.attr), lineNo};
          }
        }
      } else {
        L.Error(lineNo, "unknown directive '@" + key + "'");
      }
      continue;
    }
    L.NeedBody(lineNo);
    if (line.rfind("## ", 0) == 0) {
      flush();
      Header(L, line.substr(3), lineNo);
    } else if (line.rfind("> ", 0) == 0 || line == ">") {
      flush();
      Run r = ParseInline(L, line.size() > 2 ? line.substr(2) : "", lineNo, L.body);
      if (static_cast<int>(r.size()) > L.Width()) L.Error(lineNo, "centred line is wider than the text", L.left);
      L.PutRow(r, L.left + (L.Width() - static_cast<int>(r.size())) / 2, lineNo);
    } else if (line.rfind("| ", 0) == 0 || line == "|") {
      flush();
      L.PutRow(ParseInline(L, line.size() > 2 ? line.substr(2) : "", lineNo, L.body), L.left, lineNo);
    } else if (line.rfind("- ", 0) == 0) {
      flush();
      bullet = true;
      paraLine = lineNo;
      Run r = ParseInline(L, line.substr(2), lineNo, L.body);
      para = r;
    } else {
      append(line.substr(text), lineNo);
    }
  }
  flush();

  Grid g;
  g.resource = kResource;
  g.file = path;
  const int count = static_cast<int>(L.rows.size());
  const std::set<int> allowed{0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08, 0x09, 0x0B, 0x0D, 0x0F, 0x38, 0x3B};
  for (int r = 0; r < count; ++r) {
    g.AddRow(L.rowLines[static_cast<size_t>(r)], Cell{});
    for (int col = 0; col < kColumns; ++col) {
      const Styled& s = L.rows[static_cast<size_t>(r)][static_cast<size_t>(col)];
      auto it = L.legend.find(s.colour);
      if (it == L.legend.end())
        Fail(path, s.line, kResource, r, col, std::string("unknown colour code '") + s.colour + "'");
      if (it->second == 0)
        Fail(path, s.line, kResource, r, col, "attribute 0x00 would end the text here, before its last row");
      if (!allowed.count(it->second))
        Fail(path, s.line, kResource, r, col, "attribute " + Hex(it->second) + " is not one the text may use");
      g.At(r, col) = Cell{s.ch, static_cast<uint8_t>(it->second)};
    }
  }
  if (count != kInfoRows)
    Fail(path, lineNo, kResource, count, -1,
         "the text ends after " + std::to_string(count) + " rows; it needs exactly 157 (" +
             std::to_string(kInfoRows - count) + " more)");
  if (L.logoRow != 5 || L.logoRows != 15)
    Fail(path, L.logoRow < 0 ? lineNo : L.logoLine, kResource, L.logoRow, -1, "rows 5 to 19 must hold the menu's logo and title ('@logo <screen> 3 17')");

  return g;
}

}  // namespace screengen
