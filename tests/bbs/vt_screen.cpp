#include "vt_screen.h"

#include <vterm.h>

#include "common/cp437.h"

namespace doortest {

namespace {
constexpr int kRows = 25, kCols = 80;

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}
}  // namespace

VtScreen::VtScreen(bool cp437) : cp437_(cp437) {
  vt_ = vterm_new(kRows, kCols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = OnTermProp;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, &cursor_visible_);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::FeedByte(char c) {
  // screen before an erase-display: "ESC [ 2" is already in, only the final byte is missing
  if (c == 'J' && tail_.size() >= 3 && tail_.compare(tail_.size() - 3, 3, "\x1b[2") == 0)
    before_clear_.push_back(Screen());
  vterm_input_write(vt_, &c, 1);
  tail_ += c;
  if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
  if (c == 'K' && tail_.size() >= 3 && tail_.compare(tail_.size() - 3, 3, "\x1b[K") == 0) {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    RowShot shot;
    shot.row = pos.row;
    shot.screen = Screen();
    shot.text = shot.screen[static_cast<size_t>(pos.row)];
    row_shots_.push_back(std::move(shot));
  }
}

void VtScreen::FeedConverted(char c) {
  // libvterm knows ESC 7 / ESC 8 but not their CSI forms
  switch (rewrite_state_) {
    case 1:
      if (c == '[') {
        rewrite_state_ = 2;
        return;
      }
      FeedByte('\x1b');
      rewrite_state_ = 0;
      if (c == '\x1b') {
        rewrite_state_ = 1;
        return;
      }
      break;
    case 2:
      rewrite_state_ = 0;
      if (c == 's' || c == 'u') {
        FeedByte('\x1b');
        FeedByte(c == 's' ? '7' : '8');
        return;
      }
      FeedByte('\x1b');
      FeedByte('[');
      break;
    default:
      if (c == '\x1b') {
        rewrite_state_ = 1;
        return;
      }
  }
  FeedByte(c);
}

void VtScreen::Feed(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    const bool control = b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
    if (!cp437_ || (b >= 0x20 && b < 0x7F) || control) {
      FeedConverted(data[i]);
    } else {
      std::string utf8;
      cp437::AppendUtf8(utf8, cp437::ToUnicode(b));
      for (char u : utf8) FeedConverted(u);
    }
  }
}

std::pair<int, int> VtScreen::CursorPos() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

std::vector<std::string> VtScreen::Screen() const {
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      if (cell.chars[0] == 0)
        row += ' ';
      else
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k) cp437::AppendUtf8(row, cell.chars[k]);
    }
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

CellLook VtScreen::Cell(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  CellLook look;
  if (cell.chars[0]) cp437::AppendUtf8(look.text, cell.chars[0]);
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) look.fg = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) look.bg = cell.bg.indexed.idx;
  look.bold = cell.attrs.bold;
  return look;
}

bool VtScreen::ScreenBlank() const {
  for (const std::string& row : Screen())
    if (!row.empty()) return false;
  return true;
}

std::vector<std::string> VtScreen::FramesAt(int row) const {
  std::vector<std::string> frames;
  for (const auto& shot : row_shots_)
    if (shot.row == row && !shot.text.empty() && (frames.empty() || frames.back() != shot.text))
      frames.push_back(shot.text);
  return frames;
}

}  // namespace doortest
