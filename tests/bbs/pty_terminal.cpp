#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>

#include "common/cp437.h"

namespace doortest {

namespace {
constexpr int kRows = 25, kCols = 80;

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}

int64_t Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& args, bool cp437) : cp437_(cp437) {
  std::vector<std::string> argv_store{DOORHOST_PATH};
  if (cp437) argv_store.insert(argv_store.end(), {"--charset", "cp437"});
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  Start(std::move(argv_store));
}

PtyRun::PtyRun(const Command& command) : cp437_(false) { Start(command.argv); }

void PtyRun::Start(std::vector<std::string> argv_store) {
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

  int err[2];
  if (pipe(err) != 0) return;
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  std::vector<char*> argv;
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  stderr_fd_ = err[0];
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyRun::~PtyRun() {
  if (status_ == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
  vterm_free(vt_);
}

void PtyRun::FeedByte(char c) {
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

void PtyRun::FeedConverted(char c) {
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

void PtyRun::Feed(const char* data, size_t n) {
  bytes_read_ += n;
  output_.append(data, n);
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

void PtyRun::DrainStderr() {
  char buf[4096];
  ssize_t n;
  while (stderr_fd_ >= 0 && (n = read(stderr_fd_, buf, sizeof buf)) > 0) stderr_text_.append(buf, static_cast<size_t>(n));
}

bool PtyRun::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  while (!done()) {
    const int64_t left = end - Ms();
    if (left <= 0 || master_ < 0) break;
    pollfd p{reading_ ? master_ : -1, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) > 0) {
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0)
        Feed(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        break;  // the host has gone and the terminal is closed
    }
    DrainStderr();
  }
  DrainStderr();
  return done();
}

void PtyRun::Send(const std::string& keys) {
  [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
}

void PtyRun::HangUp() {
  close(master_);
  master_ = -1;
}

int PtyRun::WaitExit(int timeout_ms) {
  const int64_t end = Ms() + timeout_ms;
  int status = 0;
  for (;;) {
    PumpUntil([] { return false; }, 20);
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (Ms() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -2;
      return -1;
    }
  }
  // what the host wrote just before it ended
  PumpUntil([] { return false; }, 50);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

void PtyRun::Resize(int columns, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

termios PtyRun::Modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PtyRun::SetModes(const termios& modes) { tcsetattr(master_, TCSANOW, &modes); }

std::pair<int, int> PtyRun::CursorPos() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

std::vector<std::string> PtyRun::Screen() const {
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

CellLook PtyRun::Cell(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  CellLook look;
  if (cell.chars[0]) cp437::AppendUtf8(look.text, cell.chars[0]);
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) look.fg = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) look.bg = cell.bg.indexed.idx;
  look.bold = cell.attrs.bold;
  return look;
}

bool PtyRun::ScreenBlank() const {
  for (const std::string& row : Screen())
    if (!row.empty()) return false;
  return true;
}

}  // namespace doortest
