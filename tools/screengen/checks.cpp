// What the program relies on in each screen: the cells its code writes over, reads or
// re-colours. A screen that breaks one of these fails the build.
#include <set>
#include <sstream>

#include "tools/screengen/screengen.h"

namespace screengen {
namespace {

// Printable ASCII is shown in quotes, anything else as a hex code, so that control and graphic
// characters stay readable in a message.
std::string Shown(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return "'" + std::string(1, static_cast<char>(ch)) + "'";
  return "character " + Hex(ch);
}

// A set iterates in ascending order, so the message lists the attributes sorted.
std::string List(const std::set<int>& attrs) {
  std::string s;
  for (int a : attrs) s += (s.empty() ? "" : " ") + Hex(a);
  return s;
}

// Compares the whole attribute byte, so a permitted foreground on another background is still
// refused.
void CheckAttributes(const Grid& g, const std::set<int>& allowed, int row, int column) {
  const int a = g.At(row, column).attr;
  if (!allowed.count(a))
    FailAt(g, row, column, "attribute " + Hex(a) + " is not allowed here (allowed: " + List(allowed) + ")");
}

// A negative ch or attr means "do not check this one", so one function serves for character,
// colour or both.
void ExpectCell(const Grid& g, int row, int column, int ch, int attr, const std::string& why) {
  const Cell& c = g.At(row, column);
  if (ch >= 0 && c.ch != ch)
    FailAt(g, row, column, why + ": needs " + Shown(static_cast<uint8_t>(ch)) + ", found " + Shown(c.ch));
  if (attr >= 0 && c.attr != attr)
    FailAt(g, row, column, why + ": needs attribute " + Hex(attr) + ", found " + Hex(c.attr));
}

// Character 0 and the space count alike as blank.
bool IsBlank(uint8_t ch) { return ch == 0x20 || ch == 0x00; }

void ExpectBlank(const Grid& g, int row, int column, int attr, const std::string& why) {
  if (!IsBlank(g.At(row, column).ch))
    FailAt(g, row, column, why + ": needs a blank, found " + Shown(g.At(row, column).ch));
  ExpectCell(g, row, column, -1, attr, why);
}

// The text must fit in the row from column on. The cast keeps characters above 0x7F positive; as
// negative values ExpectCell would skip them.
void ExpectText(const Grid& g, int row, int column, const std::string& text, int attr, const std::string& why) {
  for (size_t i = 0; i < text.size(); ++i)
    ExpectCell(g, row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr, why);
}

// Covers the line and corner characters of code page 437, along with the few block characters
// among them.
bool IsBoxDrawing(uint8_t ch) { return ch >= 0xB3 && ch <= 0xDA; }

}  // namespace

void CheckMenuScreen(const Grid& g) {
  // These are exact attribute bytes; a new colour in the menu screen has to be added here.
  const std::set<int> allowed{0x02, 0x03, 0x07, 0x08, 0x0B, 0x38, 0x3B};
  for (int r = 0; r < g.Rows(); ++r)
    for (int c = 0; c < kColumns; ++c) CheckAttributes(g, allowed, r, c);
  // The menu code writes these texts at the same places, highlighted or not.
  struct Item { int first; const char* text; int left, right; };
  // first is the column where the text starts, left and right are the frame columns around it, all
  // counted from 0. The first text has 19 characters from column 3, so it ends at 21 and the frame
  // stands at 2 and 22.
  const Item items[] = {{3, "    iNFORMATiON    ", 2, 22}, {31, "       APPLY       ", 30, 50}, {58, "       EXiT       ", 57, 76}};
  for (const Item& it : items) {
    ExpectText(g, 21, it.first, it.text, 0x02, std::string("menu item \"") + it.text + "\" in colour 2 on 0");
    for (int col : {it.left, it.right})
      if (!IsBoxDrawing(g.At(21, col).ch))
        FailAt(g, 21, col, "the frame beside a menu item needs a box-drawing character, found " + Shown(g.At(21, col).ch));
  }
}

// Checks colours alone; the characters of this screen are free.
void CheckExitScreen(const Grid& g) {
  const std::set<int> allowed{0x03, 0x07, 0x08, 0x0B};
  for (int r = 0; r < g.Rows(); ++r)
    for (int c = 0; c < kColumns; ++c) CheckAttributes(g, allowed, r, c);
}

void CheckFormScreen(const Grid& g, const std::vector<Field>& fields, const std::string& fieldsFile) {
  const std::set<int> frame{0x03, 0x07, 0x08, 0x0B, 0x78};
  // Row 4, counted from 0, may use one more attribute than the rest of the form.
  std::set<int> band = frame;
  band.insert(0x0F);
  for (int r = 0; r < g.Rows(); ++r)
    for (int c = 0; c < kColumns; ++c) CheckAttributes(g, r == 4 ? band : frame, r, c);

  for (const Field& f : fields) {
    // The field list counts from 1 and the grid from 0.
    const int row = f.row - 1, col = f.column - 1;
    if (row >= g.Rows()) Fail(fieldsFile, f.line, g.resource, row, col, "field lies below the form's rows");
    const std::string name = "field " + std::to_string(f.number);
    if (f.TickBox()) {
      // The bracket stands one cell left of the field, which is why ReadFields demands a column of
      // at least 2.
      ExpectCell(g, row, col - 1, '[', 0x08, name + " tick box");
      ExpectBlank(g, row, col, 0x08, name + " tick box");
      ExpectCell(g, row, col + 1, ']', 0x0B, name + " tick box");
    } else {
      // The editor types into these cells and writes a blank after a full field.
      for (int c = col; c <= col + f.length; ++c) {
        const Cell& cell = g.At(row, c);
        // Stricter than ExpectBlank: a space is refused here.
        if (cell.ch != 0 || cell.attr != 0x07)
          FailAt(g, row, c, name + " needs an empty cell (character 0, attribute 0x07), found " + Shown(cell.ch) +
                                " in " + Hex(cell.attr));
      }
    }
    // A negative label row means that the field has no label to look for.
    if (f.labelRow < 0) continue;
    // The label and " :" end left of the field (or of its "[") on the label row.
    const int labelRow = f.labelRow - 1;
    const std::string wanted = f.label + " :";
    // The first column the label may not reach. On the field's own row that is the field or its
    // "["; on a row above, the label may use the full width. For a plain field at column 20 the
    // limit is 19, so "NAME :" has to start at column 13 or earlier, counted from 0.
    const int limit = labelRow == row ? (f.TickBox() ? col - 1 : col) : kColumns;
    std::string rowText;
    // Characters are copied as they are, so a cell with character 0 does not match a space in the
    // label.
    for (int c = 0; c < kColumns; ++c) rowText += static_cast<char>(g.At(labelRow, c).ch);
    const size_t at = rowText.find(wanted);
    if (at == std::string::npos || static_cast<int>(at + wanted.size()) > limit)
      FailAt(g, labelRow, labelRow == row ? col : -1,
             name + " needs the label \"" + wanted + "\" " + (labelRow == row ? "to its left" : "on this row"));
  }
}

void CheckStatusRow(const Grid& g) {
  // Every cell is fixed by the viewer and the level meter, except the name and version.
  for (int c = 0; c < kColumns; ++c) {
    const Cell& cell = g.At(0, c);
    if (c == 17 || c == 61) {
      if (cell.ch != '-' && cell.ch != 0xC4) FailAt(g, 0, c, "needs a dash, found " + Shown(cell.ch));
      ExpectCell(g, 0, c, -1, 0x13, "dash");
    } else if (c >= 19 && c <= 33 && c != 29) {
      // Blanks are allowed inside the name and version, but not at the two ends. Column 29 is left
      // out of this range and must be blank.
      if (IsBlank(cell.ch) && (c == 19 || c == 33)) FailAt(g, 0, c, "the viewer's name and version need a character here");
      ExpectCell(g, 0, c, -1, 0x18, "viewer name and version");
    } else if (c >= 36 && c <= 59 && c != 41 && c != 48 && c != 54) {
      // The 24 characters map to columns 36 to 59. The spaces at indexes 5, 12 and 18 are columns
      // 41, 48 and 54, which the condition above leaves to the blank check, so character 0 is
      // accepted there too.
      static const std::string hint = "[\x1E,\x1F] MOVES, [ESC] EXiTS";
      // The two arrow characters and the letters ESC have the brighter attribute, the rest of the
      // hint does not.
      const bool lit = c == 37 || c == 39 || (c >= 50 && c <= 52);
      ExpectCell(g, 0, c, static_cast<uint8_t>(hint[static_cast<size_t>(c - 36)]), lit ? 0x13 : 0x18, "key hint");
    } else {
      ExpectBlank(g, 0, c, c <= 12 ? 0x1C : 0x1F, "status row blank");
    }
  }
}

std::vector<Field> ReadFields(const std::string& path) {
  const std::string text = ReadFile(path);
  std::istringstream in(text);
  std::vector<Field> fields;
  std::string line;
  int lineNo = 0;
  const std::string resource = "FormFields";
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so messages give the real line of the
    // file.
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#') continue;
    std::istringstream words(line);
    Field f;
    std::string labelRow;
    if (!(words >> f.number >> f.column >> f.row >> f.length >> labelRow))
      Fail(path, lineNo, resource, -1, -1, "expected: field column row length label-row label");
    // The label is the rest of the line, so it may contain spaces.
    std::getline(words, f.label);
    // If nothing but spaces is left, the search gives npos and the whole text is erased.
    f.label.erase(0, f.label.find_first_not_of(' '));
    f.line = lineNo;
    const int expected = static_cast<int>(fields.size());
    // Numbers must run 0, 1, 2 in file order, so a field's number is also its index in the vector.
    if (f.number != expected) Fail(path, lineNo, resource, -1, -1, "field " + std::to_string(expected) + " expected next");
    // Column and row are 1-based screen positions; the field and the cell after it fit the row.
    if (f.row < 1 || f.row > 25 || f.column < 2 || f.length < 1 || f.length > 50 || f.column + f.length > kColumns)
      Fail(path, lineNo, resource, f.row - 1, f.column - 1,
           "field " + std::to_string(f.number) + " does not fit the screen or an answer of 50 characters");
    if (labelRow == "-") {
      if (f.label != "-" && !f.label.empty()) Fail(path, lineNo, resource, -1, -1, "a label needs its row");
      f.label.clear();
    } else {
      // atoi gives 0 for text that is not a number, and the next check refuses that.
      f.labelRow = std::atoi(labelRow.c_str());
      if (f.labelRow < 1 || f.labelRow > f.row || f.label.empty())
        Fail(path, lineNo, resource, f.labelRow - 1, -1, "label row must be the field's row or one above it, with a label");
    }
    fields.push_back(f);
  }
  // The loop has already refused gaps and repeats, so the count alone shows whether the list is
  // complete.
  if (fields.size() != static_cast<size_t>(kFieldCount))
    Fail(path, lineNo, resource, -1, -1, "has " + std::to_string(fields.size()) + " fields, needs exactly 28");
  return fields;
}

}  // namespace screengen
