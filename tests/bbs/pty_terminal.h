// Runs doorhost on a pseudo-terminal and reads what the caller would see through libvterm.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vt_screen.h"

namespace doortest {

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

  std::vector<std::string> Screen() const { return vt_.Screen(); }
  std::string Row(int row) const { return vt_.Row(row); }
  CellLook Cell(int row, int col) const { return vt_.Cell(row, col); }
  bool ScreenBlank() const { return vt_.ScreenBlank(); }
  bool CursorVisible() const { return vt_.CursorVisible(); }
  std::pair<int, int> CursorPos() const { return vt_.CursorPos(); }
  const std::vector<std::vector<std::string>>& ScreensBeforeClear() const { return vt_.ScreensBeforeClear(); }
  const std::vector<RowShot>& RowShots() const { return vt_.RowShots(); }
  std::vector<std::string> FramesAt(int row) const { return vt_.FramesAt(row); }
  const std::string& Stderr() const { return stderr_text_; }
  pid_t pid() const { return pid_; }
  size_t BytesRead() const { return bytes_read_; }
  // Every byte the host sent, as it came.
  const std::string& Output() const { return output_; }

 private:
  void Feed(const char* data, size_t n);
  void DrainStderr();
  void Start(std::vector<std::string> argv_store);

  pid_t pid_ = -1;
  int master_ = -1;
  int stderr_fd_ = -1;
  VtScreen vt_;
  std::string stderr_text_;
  size_t bytes_read_ = 0;
  std::string output_;
  int status_ = -1;
  bool reading_ = true;
};

}  // namespace doortest
