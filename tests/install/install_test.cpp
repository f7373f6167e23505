// The installed tree, from cmake --install (DESTDIR, prefix /usr) and from the Debian package (dpkg-deb -x),
// each in a scratch root of its own: what lies where, and the programs run from there as a sysop runs them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "door_fixtures.h"
#include "run_process.h"
#include "telnet_client.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using doortest::Slurp;
using doortest::TelnetClient;
using doortest::TelnetServer;
using testing::HasSubstr;
using testing::Not;

struct Root {
  std::string what;
  fs::path dir;
};

const fs::path kRoots = INSTALL_ROOTS;

std::vector<Root> Roots() {
  return {{"cmake --install", kRoots / "destdir"}, {"the Debian package", kRoots / "deb"}};
}

// A program of this machine, found on PATH; empty when there is none.
std::string Tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  for (const char* dir : {"/usr/sbin", "/sbin"}) {
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

std::string PackageField(const std::string& field) {
  return RunProcess({Tool("dpkg-deb"), "-f", (kRoots / "vortaxis.deb").string(), field}).out;
}

// The files below dir, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& dir) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), dir).string());
  return files;
}

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    for (const Root& root : Roots())
      ASSERT_TRUE(fs::is_directory(root.dir)) << root.dir << ": made by the ctest fixture install_roots";
  }
};

// Every file of the package, and no other: programs, modules, the sample home, man pages, units, the logrotate
// snippet, the documents. What can run is executable; nothing names the build tree.
TEST_F(Installed, LaysOutTheTree) {
  struct Entry {
    const char* path;
    bool executable;
  } const entries[] = {
      {"usr/bin/apply", true},
      {"usr/bin/doorhost", true},
      {"usr/lib/vortaxis/klavo.so", true},
      {"usr/lib/vortaxis/vtxcheck.so", true},
      {"usr/share/vortaxis/home/BACKDROP.ANS", false},
      {"usr/share/vortaxis/home/ENTERS/ENTER1.ANS", false},
      {"usr/share/vortaxis/home/ENTERS/ENTER2.ANS", false},
      {"usr/share/vortaxis/home/ENTERS/ENTER3.ANS", false},
      {"usr/share/vortaxis/home/ENTERS/ENTER4.ANS", false},
      {"usr/share/vortaxis/home/ENTERS/ENTER5.ANS", false},
      {"usr/share/man/man1/apply.1", false},
      {"usr/share/man/man8/doorhost.8", false},
      {"usr/lib/systemd/system/vortaxis.service", false},
      {"usr/lib/systemd/system/vortaxis.socket", false},
      {"usr/lib/sysusers.d/vortaxis.conf", false},
      {"etc/logrotate.d/vortaxis", false},
      {"usr/share/doc/vortaxis/LICENSE", false},
      {"usr/share/doc/vortaxis/README.md", false},
  };
  const std::string build = std::getenv("BUILD_DIR") ? std::getenv("BUILD_DIR") : "";
  for (const Root& root : Roots()) {
    SCOPED_TRACE(root.what);
    std::set<std::string> expected;
    for (const Entry& e : entries) {
      SCOPED_TRACE(e.path);
      expected.insert(e.path);
      const fs::path file = root.dir / e.path;
      ASSERT_TRUE(fs::is_regular_file(file));
      const bool runs = (fs::status(file).permissions() & fs::perms::others_exec) != fs::perms::none;
      EXPECT_EQ(runs, e.executable);
    }
    if (root.dir.filename() == "deb") {
      EXPECT_EQ(FilesBelow(root.dir), expected);
    }
    for (const char* unit : {"usr/lib/systemd/system/vortaxis.service", "etc/logrotate.d/vortaxis"}) {
      EXPECT_THAT(Slurp((root.dir / unit).string()), Not(HasSubstr(build))) << unit;
    }
    EXPECT_THAT(Slurp((root.dir / "usr/lib/systemd/system/vortaxis.service").string()),
                HasSubstr("ExecStart=/usr/bin/doorhost --telnet 2323"));
    for (const char* elf : {"usr/bin/apply", "usr/bin/doorhost", "usr/lib/vortaxis/klavo.so"}) {
      const ProcessRun dynamic = RunProcess({Tool("readelf"), "-d", (root.dir / elf).string()});
      EXPECT_EQ(dynamic.code, 0) << elf;
      EXPECT_THAT(dynamic.out, Not(HasSubstr("PATH"))) << elf << ": a run path";
    }
  }
}

// The package depends on the libraries the programs load at run time, never on a compiler, a header package or
// a test library; its version is the one the programs say. Its scripts are shell a sh reads, and the
// logrotate snippet is a file of the sysop's (a conffile).
TEST_F(Installed, ThePackageNeedsTheRuntimeLibrariesAlone) {
  TempDir control;
  ASSERT_EQ(RunProcess({Tool("dpkg-deb"), "-e", (kRoots / "vortaxis.deb").string(), control.path().string()}).code, 0);
  EXPECT_EQ(control.Read("conffiles"), "/etc/logrotate.d/vortaxis\n");
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    const ProcessRun read = RunProcess({"/bin/sh", "-n", (control.path() / script).string()});
    EXPECT_EQ(read.code, 0) << script << ": " << read.err;
  }
  const std::string depends = PackageField("Depends");
  for (const char* library : {"libsdl2-2.0-0", "libadplug", "libpng16-16", "libtelnet2", "libsystemd0"}) {
    EXPECT_THAT(depends, HasSubstr(library));
  }
  for (const char* tool : {"-dev", "gtest", "gmock", "benchmark", "vterm", "clang", "g++", "cmake"}) {
    EXPECT_THAT(depends, Not(HasSubstr(tool)));
  }
  EXPECT_EQ(PackageField("Package"), "vortaxis\n");
  const std::string version = PackageField("Version");
  ASSERT_THAT(version, testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\n"));
  for (const Root& root : Roots()) {
    SCOPED_TRACE(root.what);
    for (const char* program : {"apply", "doorhost"}) {
      const ProcessRun run = RunProcess({(root.dir / "usr/bin" / program).string(), "--version"});
      EXPECT_EQ(run.code, 0);
      EXPECT_EQ(run.out, std::string(program) + " " + version);
    }
  }
}

// As the service does: the installed doorhost sets up a home from the installed sample home, finds it all well
// with its check, then serves the installed door by its bare name from there. A real telnet caller on loopback sees the animation play, and
// the call ends clean.
TEST_F(Installed, TheDoorPlaysForATelnetCaller) {
  for (const Root& root : Roots()) {
    SCOPED_TRACE(root.what);
    const fs::path usr = root.dir / "usr";
    TempDir dir;
    const std::string home = (dir.path() / "home").string();
    const ProcessRun init = RunProcess({(usr / "bin/doorhost").string(), "init", "--home", home});
    EXPECT_EQ(init.code, 0) << init.err;
    EXPECT_THAT(init.out, HasSubstr("set up from " + (usr / "share/vortaxis/home").string() + ": 6 file(s)"));
    const ProcessRun check = RunProcess({(usr / "bin/doorhost").string(), "check", "--home", home, "klavo.so", "24", "5",
                                         "BACKDROP.ANS"});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_THAT(check.out, HasSubstr("the module klavo.so (" + (usr / "lib/vortaxis/klavo.so").string() + ")"));
    TelnetServer server({"--strict", "--home", home, "klavo.so", "24", "1", "BACKDROP.ANS"}, "127.0.0.1:0",
                        (usr / "bin/doorhost").string());
    ASSERT_GT(server.port(), 0) << server.Stderr() << server.Log();
    TelnetClient client(server.port());
    ASSERT_TRUE(client.PumpUntil([&] { return client.FramesAt(23).size() >= 3; })) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("klavo.so (" + (usr / "lib/vortaxis/klavo.so").string() + ") starts for Guest"));
    client.Send("x");
    EXPECT_TRUE(client.PumpToEnd());
    EXPECT_TRUE(server.WaitForLog("ended clean")) << server.Log();
    kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.WaitExit(), 0) << server.Log();
  }
}

// The installed apply runs headless to its menu and out through EXiT.
TEST_F(Installed, ApplyRunsHeadless) {
  for (const Root& root : Roots()) {
    SCOPED_TRACE(root.what);
    TempDir dir;
    const std::string menu = (dir.path() / "menu.txt").string();
    dir.Write("tour.txt", "wait 4500ms\ntext " + menu + "\npress Esc\nwait 3s\n");
    const ProcessRun run = RunProcess({(root.dir / "usr/bin/apply").string(), "--frontend", "headless", "--script",
                                       (dir.path() / "tour.txt").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string text = Slurp(menu);
    for (const char* item : {"iNFORMATiON", "APPLY", "EXiT"}) {
      EXPECT_THAT(text, HasSubstr(item));
    }
  }
}

// systemd-analyze verify passes the service and the socket as the package installs them: in a root of the
// test's own that holds what a Debian system holds beside the package (systemd's own units, kill), so no
// running systemd is needed. It checks every key and value, that the programs the units run are there, and
// that the man page they name is the package's.
TEST_F(Installed, SystemdVerifiesTheUnits) {
  const std::string analyze = Tool("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "no systemd-analyze on this machine (apt-get install systemd)";
  TempDir root;
  const fs::path deb = kRoots / "deb";
  for (const char* file : {"usr/bin/doorhost", "usr/lib/systemd/system/vortaxis.service",
                           "usr/lib/systemd/system/vortaxis.socket", "usr/share/man/man8/doorhost.8"}) {
    fs::create_directories((root.path() / file).parent_path());
    fs::copy_file(deb / file, root.path() / file);
  }
  fs::create_directories(root.path() / "lib/systemd/system");
  for (const auto& e : fs::directory_iterator("/lib/systemd/system"))
    if (e.is_regular_file()) fs::copy_file(e.path(), root.path() / "lib/systemd/system" / e.path().filename());
  fs::copy_file(Tool("kill"), root.path() / "usr/bin/kill");
  setenv("MANPATH", (root.path() / "usr/share/man").c_str(), 1);  // for the man it runs
  const ProcessRun run = RunProcess({analyze, "verify", "--root=" + root.path().string(), "--man=yes",
                                     "/usr/lib/systemd/system/vortaxis.service",
                                     "/usr/lib/systemd/system/vortaxis.socket"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // an unknown key or a bad value is only a warning
}

// The man pages read clean to groff's every warning, man shows them, and each names every option the
// program's --help does.
TEST_F(Installed, TheManPagesReadCleanAndNameEveryOption) {
  const std::string groff = Tool("groff"), man = Tool("man");
  if (groff.empty() || man.empty()) GTEST_SKIP() << "no groff or man on this machine (apt-get install man-db)";
  struct Page {
    const char* page;
    const char* program;
    const char* name;
  } const pages[] = {{"usr/share/man/man1/apply.1", "apply", "apply - the VORTAXiS application program"},
                     {"usr/share/man/man8/doorhost.8", "doorhost", "doorhost - the VORTAXiS stand-in BBS host"}};
  const fs::path deb = kRoots / "deb";
  for (const Page& p : pages) {
    SCOPED_TRACE(p.page);
    const std::string page = (deb / p.page).string();
    const ProcessRun check = RunProcess({groff, "-man", "-ww", "-z", "-Tutf8", page});
    EXPECT_EQ(check.code, 0);
    EXPECT_EQ(check.err, "");
    const ProcessRun shown = RunProcess({man, "-l", "-Tascii", page});
    EXPECT_EQ(shown.code, 0) << shown.err;
    std::string text = std::regex_replace(shown.out, std::regex(".\x08"), "");  // overstruck bold, underline
    text = std::regex_replace(text, std::regex("\\s+"), " ");                   // lines joined, as justified
    EXPECT_THAT(text, HasSubstr(p.name));
    const std::string help = RunProcess({(deb / "usr/bin" / p.program).string(), "--help"}).out;
    const std::regex option("(^|[ ,|\\[])(--[a-z][a-z-]*)");
    size_t options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
      ++options;
      EXPECT_THAT(text, HasSubstr((*it)[2].str())) << "not in the page";
    }
    EXPECT_GT(options, 5u) << help;
  }
}

// systemd-sysusers makes the service's user from the package's snippet, here in a root of the test's own: a
// system user whose home is the door's and who cannot log in.
TEST_F(Installed, SysusersMakesTheServicesUser) {
  const std::string sysusers = Tool("systemd-sysusers");
  if (sysusers.empty()) GTEST_SKIP() << "no systemd-sysusers on this machine (apt-get install systemd)";
  TempDir root;
  fs::create_directories(root.path() / "etc");
  const ProcessRun run = RunProcess({sysusers, "--root=" + root.path().string(),
                                     (kRoots / "deb/usr/lib/sysusers.d/vortaxis.conf").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string passwd = Slurp((root.path() / "etc/passwd").string());
  EXPECT_THAT(passwd, testing::ContainsRegex("(^|\n)vortaxis:x:[0-9]+:[0-9]+:VORTAXiS door server:/var/lib/vortaxis:"
                                             "/(usr/)?s?bin/nologin\n"));
  EXPECT_THAT(Slurp((root.path() / "etc/group").string()), testing::ContainsRegex("(^|\n)vortaxis:x:[0-9]+:"));
}

// logrotate reads the snippet without a complaint.
TEST_F(Installed, LogrotateReadsTheSnippet) {
  const std::string logrotate = Tool("logrotate");
  if (logrotate.empty()) GTEST_SKIP() << "no logrotate on this machine (apt-get install logrotate)";
  TempDir dir;
  const ProcessRun run = RunProcess({logrotate, "--debug", "--state", (dir.path() / "state").string(),
                                     (kRoots / "deb/etc/logrotate.d/vortaxis").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out + run.err, Not(HasSubstr("error")));
  EXPECT_THAT(run.out + run.err, HasSubstr("rotating pattern: /var/log/vortaxis/*.log"));
}

}  // namespace
