// The form in the terminal frontend on a real pseudo-terminal of 80x24, the size most terminal
// emulators open with: a save that a file size limit fails, with SIGXFSZ as a shell leaves it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/apply/pty_apply.h"

namespace applytest {
namespace {

namespace fs = std::filesystem;

bool SameMode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

std::string Listing(const fs::path& dir) {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out += e.path().filename().string() + "=" + text.str() + ";";
  }
  return out;
}

// The message on the screen's row 24 shows on the terminal's row 23, under rows 2-22 of the
// form with the answers typed; F10 leaves, EXiT ends the program with its own code, the
// terminal is itself again and the earlier answer file is as it was.
TEST(FormTerminal, AFailedSaveShowsItsMessageOnATerminalOf24Rows) {
  const fs::path dir = fs::temp_directory_path() / ("apply_form_terminal_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const struct Gone {
    const fs::path& dir;
    ~Gone() { fs::remove_all(dir); }
  } gone{dir};
  std::ofstream(dir / "AB-APPLY.VTX", std::ios::binary) << "the earlier answers\r\n";
  PtyApply pty(24, 80, {"--max-seconds", "60"}, [&dir] {
    if (chdir(dir.c_str()) != 0) _exit(125);
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{20, RLIM_INFINITY};  // within the first lines of the answers
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(pty.started());
  const Term& term = pty.term;
  const auto wait = [&](long ms) {
    for (const long end = pty.Ms() + ms; pty.Ms() < end;) pty.Read(10);
  };
  const auto menu = [](const Term& t) { return t.Row(21).find("iNFORMATiON") != std::string::npos; };
  ASSERT_TRUE(pty.Until(menu, 15000));
  wait(5000 - pty.Ms());  // the menu takes keys once it has faded in
  pty.Send("\x1b[C");
  wait(300);
  pty.Send("\r");
  ASSERT_TRUE(pty.Until([](const Term& t) { return t.Row(7).find("hANDLE") != std::string::npos; }, 5000));
  wait(2000);  // the fade-in
  for (const char* key : {"A", "B", "\x1b[B", "X", "\x1b"}) {
    pty.Send(key);
    wait(250);
  }
  const auto message = [](const Term& t) { return t.Row(22).find("cAN'T sAVE") != std::string::npos; };
  ASSERT_TRUE(pty.Until(message, 5000)) << "row 23: " << term.Row(22) << "\nrow 24: " << term.Row(23);
  EXPECT_EQ(term.Row(22), "■ cAN'T sAVE AB-APPLY.VTX: dISK fULL - eSC tRY aGAIN, f10 lEAVE");
  EXPECT_EQ(term.Row(23), " terminal 80x24, screen 80x25: rows 2-24 show");
  EXPECT_EQ(term.Cell(6, 16) + term.Cell(6, 17) + term.Cell(7, 16), "ABX");  // the handle and the name
  pty.Send("\x1b[21~");  // F10
  wait(500);
  ASSERT_TRUE(pty.Until(menu, 5000));
  wait(2500);
  pty.Send("\x1b[C");
  wait(300);
  pty.Send("\r");
  const int status = pty.End(0, 15000);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameMode(pty.before, pty.after));
  EXPECT_EQ(Listing(dir), "AB-APPLY.VTX=the earlier answers\r\n;");
}

}  // namespace
}  // namespace applytest
