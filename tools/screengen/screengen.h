// screengen: turns apply's screen art, form field table and information text into the
// constant arrays the program carries. Shared pieces of the tool.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace screengen {

constexpr int kColumns = 80;

// A broken source: the message already names the file, line, resource, row and column.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Cell {
  uint8_t ch = 0x20;
  uint8_t attr = 0x07;
};

// Rows of cells with, for every row, the source line it came from (for messages).
struct Grid {
  std::string resource;
  std::string file;
  std::vector<Cell> cells;
  std::vector<int> lines;

  int Rows() const { return static_cast<int>(lines.size()); }
  Cell& At(int row, int column) { return cells[static_cast<size_t>(row * kColumns + column)]; }
  const Cell& At(int row, int column) const { return cells[static_cast<size_t>(row * kColumns + column)]; }
  void AddRow(int line, Cell fill) {
    lines.push_back(line);
    cells.insert(cells.end(), kColumns, fill);
  }
};

// "file:line: Resource row R, column C: what" (column left out when negative).
[[noreturn]] void Fail(const std::string& file, int line, const std::string& resource, int row, int column,
                       const std::string& what);
[[noreturn]] void FailAt(const Grid& grid, int row, int column, const std::string& what);

std::string Hex(int value);  // "0x0B"
std::string ReadFile(const std::string& path);

// One code page 437 byte for the UTF-8 character at text[pos]; -1 (pos advanced) when it has none.
int NextCp437(const std::string& text, size_t& pos, char32_t& shown);

// A screen source: colour legend, a text layer and a same-shaped colour layer.
Grid ReadScreen(const std::string& path, const std::string& resource, int rows);

// The form's field table: 28 fields in order.
struct Field {
  int number = 0, column = 0, row = 0, length = 0;  // column and row 1-based, as stored
  int labelRow = -1;                                 // 1-based, -1 for no label
  std::string label;
  int line = 0;
  bool TickBox() const { return length == 1; }
};
constexpr int kFieldCount = 28;
std::vector<Field> ReadFields(const std::string& path);

// Requirements each resource must meet; every failure is a SourceError.
void CheckMenuScreen(const Grid& g);
void CheckExitScreen(const Grid& g);
void CheckFormScreen(const Grid& g, const std::vector<Field>& fields, const std::string& fieldsFile);
void CheckStatusRow(const Grid& g);

// The information text laid out into its rows (without the end cell); checks included.
Grid LayoutInfoText(const std::string& path);
constexpr int kInfoRows = 157;

// Writes a C++ source defining `const uint8_t name[size]` from bytes (zero-padded to size).
void WriteArray(const std::string& outPath, const std::string& name, size_t size, const std::vector<uint8_t>& bytes,
                const std::string& from);
std::vector<uint8_t> Bytes(const Grid& g);

}  // namespace screengen
