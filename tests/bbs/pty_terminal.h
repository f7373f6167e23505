// Runs doorhost on a pseudo-terminal and reads what the caller would see through libvterm.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <functional>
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

class PtyRun {
 public:
  // args: doorhost's arguments. cp437: the host sends code page 437 (--charset cp437) and
  // the bytes are turned into UTF-8 before libvterm sees them.
  PtyRun(const std::vector<std::string>& args, bool cp437 = true);
  // Runs argv as it stands (a shell around doorhost, say) instead of doorhost itself.
  struct Command {
    std::vector<std::string> argv;
  };
  explicit PtyRun(const Command& command);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads and feeds output until done() holds or timeout_ms pass; returns done().
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 10000);
  void Send(const std::string& keys);
  // Closes the terminal's master side, as a dropped line does.
  void HangUp();
  // Tells the host its terminal now has this size (the host gets SIGWINCH); what is read stays 80x25.
  void Resize(int columns, int rows);
  // From now on nothing is read from the terminal: a caller who has stopped taking output.
  void StopReading() { reading_ = false; }
  // The terminal's modes, as the host (or anyone) set them, and setting them from outside.
  termios Modes() const;
  void SetModes(const termios& modes);
  // Feeds the rest of the output; the exit status (or -1 on time-out, after killing it).
  int WaitExit(int timeout_ms = 10000);

  std::vector<std::string> Screen() const;  // 25 rows, trailing blanks cut
  std::string Row(int row) const { return Screen()[static_cast<size_t>(row)]; }
  CellLook Cell(int row, int col) const;
  bool ScreenBlank() const;
  bool CursorVisible() const { return cursor_visible_; }
  // Row and column (0-based) of the cursor.
  std::pair<int, int> CursorPos() const;

  // Every screen as it stood just before an erase-display.
  const std::vector<std::vector<std::string>>& ScreensBeforeClear() const { return before_clear_; }
  const std::vector<RowShot>& RowShots() const { return row_shots_; }
  const std::string& Stderr() const { return stderr_text_; }
  pid_t pid() const { return pid_; }
  size_t BytesRead() const { return bytes_read_; }
  // Every byte the host sent, as it came.
  const std::string& Output() const { return output_; }

 private:
  void Feed(const char* data, size_t n);
  void FeedConverted(char c);
  void FeedByte(char c);
  void DrainStderr();
  void Start(std::vector<std::string> argv_store);

  pid_t pid_ = -1;
  int master_ = -1;
  int stderr_fd_ = -1;
  bool cp437_;
  int rewrite_state_ = 0;  // for CSI s / CSI u
  std::string tail_;       // the last bytes fed, to spot sequences
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::vector<std::vector<std::string>> before_clear_;
  std::vector<RowShot> row_shots_;
  std::string stderr_text_;
  size_t bytes_read_ = 0;
  std::string output_;
  int status_ = -1;
  bool cursor_visible_ = true;
  bool reading_ = true;
};

}  // namespace doortest
