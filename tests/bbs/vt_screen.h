// What a caller's ANSI terminal shows for the bytes a host sends, through libvterm: 80x25, with the screens
// as they stood before each erase-display and each row as it stood after each clear-to-end-of-line.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace doortest {

struct CellLook {
  std::string text;
  int fg = -1, bg = -1;  // palette index, -1 for the terminal's default
  bool bold = false;
};

// One row as it stood right after a clear-to-end-of-line finished drawing it.
struct RowShot {
  int row = 0;  // 0-based
  std::string text;
  std::vector<std::string> screen;
};

class VtScreen {
 public:
  // cp437: the bytes are code page 437 and are turned into UTF-8 before libvterm sees them.
  explicit VtScreen(bool cp437);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(const char* data, size_t n);

  std::vector<std::string> Screen() const;  // 25 rows, trailing blanks cut
  std::string Row(int row) const { return Screen()[static_cast<size_t>(row)]; }
  CellLook Cell(int row, int col) const;
  bool ScreenBlank() const;
  bool CursorVisible() const { return cursor_visible_; }
  // Row and column (0-based) of the cursor.
  std::pair<int, int> CursorPos() const;
  const std::vector<std::vector<std::string>>& ScreensBeforeClear() const { return before_clear_; }
  const std::vector<RowShot>& RowShots() const { return row_shots_; }
  // The distinct rows drawn at `row`, in order, repeats of the same row in a row folded.
  std::vector<std::string> FramesAt(int row) const;

 private:
  void FeedConverted(char c);
  void FeedByte(char c);

  bool cp437_;
  int rewrite_state_ = 0;  // for CSI s / CSI u
  std::string tail_;       // the last bytes fed, to spot sequences
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::vector<std::vector<std::string>> before_clear_;
  std::vector<RowShot> row_shots_;
  bool cursor_visible_ = true;
};

}  // namespace doortest
