// apply in the terminal frontend on a real pseudo-terminal of a given size, run by the
// launcher in a child process, and what the terminal shows read back through libvterm.
#pragma once
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "pc/dos.h"
#include "pc/frontend/launcher.h"
#include "tests/frontend/pty_child.h"

namespace applytest {

// Runs apply through the launcher as its executable would, with these options.
inline int LaunchApply(std::vector<std::string> args) {
  args.insert(args.begin(), "apply");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return pc::RunLauncher(static_cast<int>(args.size()), argv.data(), kProgram);
}

inline std::string CutBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Term {
  Term(int height, int width) : rows(height), cols(width), vt(vterm_new(height, width)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Term() { vterm_free(vt); }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;
  std::string Row(int row) const {
    std::string text;
    for (int col = 0; col < cols; ++col) text += Cell(row, col);
    return CutBlanks(text);
  }
  std::string Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    std::string s;
    cp437::AppendUtf8(s, cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ');
    return s;
  }
  uint32_t Foreground(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    vterm_screen_convert_color_to_rgb(screen, &cell.fg);
    return static_cast<uint32_t>(cell.fg.rgb.red << 16 | cell.fg.rgb.green << 8 | cell.fg.rgb.blue);
  }
  int rows, cols;
  VTerm* vt;
  VTermScreen* screen;
};

class PtyApply {
 public:
  // inChild runs in the child before the launcher (limits, directory, signals).
  PtyApply(unsigned short rows, unsigned short cols, std::vector<std::string> args,
           const std::function<void()>& inChild = {})
      : term(rows, cols), start_(std::chrono::steady_clock::now()) {
    winsize size{rows, cols, 0, 0};
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    tcgetattr(master_, &before);  // before the child can make it raw
    pid_ = fork();
    if (pid_ == 0) {
      pty_test::BecomeTerminalChild(master_, slave);
      if (inChild) inChild();
      args.insert(args.begin(), {"--frontend", "terminal"});
      _exit(LaunchApply(args));
    }
    close(slave);
  }
  ~PtyApply() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyApply(const PtyApply&) = delete;
  PtyApply& operator=(const PtyApply&) = delete;

  bool started() const { return pid_ > 0; }
  long Ms() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }
  // Takes what the program drew within ms; false once its side of the terminal is closed.
  bool Read(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    vterm_input_write(term.vt, buffer, static_cast<size_t>(n));
    return true;
  }
  // Reads until the predicate holds on the terminal; false when the program went or time ran out.
  bool Until(const std::function<bool(const Term&)>& shows, long timeoutMs) {
    const long end = Ms() + timeoutMs;
    while (Ms() < end) {
      if (shows(term)) return true;
      if (!Read(10)) return shows(term);
    }
    return false;
  }
  void Send(std::string_view keys) { (void)!write(master_, keys.data(), keys.size()); }
  // Sends the signal (when one is given), waits for the program to end within ms; its wait
  // status (-1 when it did not end), with the terminal's modes afterwards in `after`.
  int End(int signal, long timeoutMs) {
    if (signal) kill(pid_, signal);
    const long end = Ms() + timeoutMs;
    int status = -1;
    while (Ms() < end) {
      Read(10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        tcgetattr(master_, &after);
        return status;
      }
    }
    return -1;
  }

  Term term;
  termios before{}, after{};

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace applytest
