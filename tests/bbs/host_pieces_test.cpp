// The pieces of doorhost on their own: DOS paths, text-mode reading, ANSI file cutting,
// the caller's byte stream, and the services as a module reaches them through the table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbs/ansifile.h"
#include "bbs/bios_keys.h"
#include "bbs/call_table.h"
#include "bbs/caller.h"
#include "bbs/charset.h"
#include "bbs/dosfile.h"
#include "bbs/dospath.h"
#include "bbs/host.h"
#include "bbs/line.h"
#include "bbs/output.h"
#include "bbs/pacing.h"
#include "bbs/userfile.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// ---- DOS paths ----------------------------------------------------------------------------------------------

TEST(DosPath, ResolvesInsideTheMountsOnly) {
  TempDir home, users;
  home.Write("ENTERS/Enter3.ans", "x");
  home.Write("backdrop.ANS", "x");
  home.Write("TxtFiles/Hello.txt", "x");
  users.Write("USERS.BBS", "x");
  fs::create_directories(home.path() / "ENTERS" / "sub");
  bbs::DosFileSystem dos({{"C:\\PB", home.path()}, {"C:\\PB\\USERS", users.path()}}, "C:\\PB");

  struct Case {
    const char* dos;
    const char* real;  // relative to home, "@" for the users dir, null for refused
  } cases[] = {
      {"C:\\PB\\ENTERS\\ENTER3.ANS", "ENTERS/Enter3.ans"},
      {"c:\\pb\\enters\\enter3.ans", "ENTERS/Enter3.ans"},
      {"C:/PB/ENTERS/ENTER3.ANS", "ENTERS/Enter3.ans"},
      {"BACKDROP.ANS", "backdrop.ANS"},
      {"\\PB\\BACKDROP.ANS", "backdrop.ANS"},
      {"C:BACKDROP.ANS", "backdrop.ANS"},
      {"C:\\PB\\ENTERS\\\\.\\ENTER3.ANS", "ENTERS/Enter3.ans"},
      {"ENTERS\\SUB\\..\\ENTER3.ANS", "ENTERS/Enter3.ans"},
      {"txtfiles\\hello.TXT", "TxtFiles/Hello.txt"},
      {"C:\\PB\\USERS\\users.bbs", "@"},
      {"C:\\PB\\USERS\\..\\BACKDROP.ANS", "backdrop.ANS"},
      {"C:\\PB\\ENTERS\\ENTER4.ANS", nullptr},
      {"C:\\PB\\..\\etc\\passwd", nullptr},
      {"..\\..\\..\\..\\etc\\passwd", nullptr},
      {"ENTERS\\..\\..\\BACKDROP.ANS", nullptr},
      {"/etc/passwd", nullptr},
      {"D:\\PB\\BACKDROP.ANS", nullptr},
      {"C:\\OTHER\\BACKDROP.ANS", nullptr},
      {"", nullptr},
      {"BACK\tDROP.ANS", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    auto real = dos.Resolve(c.dos);
    if (!c.real) {
      EXPECT_FALSE(real.has_value());
      continue;
    }
    ASSERT_TRUE(real.has_value());
    const fs::path want = std::string(c.real) == "@" ? users.path() / "USERS.BBS" : home.path() / c.real;
    EXPECT_TRUE(fs::equivalent(*real, want));
  }
}

// Real links in a scratch home: followed while they stay inside the host's directories, refused when
// they lead anywhere else (the file behind them must not be read).
TEST(DosPath, LinksStayInsideTheHostsDirectories) {
  TempDir home, users, outside;
  home.Write("ART/REAL.ANS", "real");
  home.Write("ENTERS/ENTER1.ANS", "frames");
  users.Write("USERS.BBS", "users");
  outside.Write("SECRET.TXT", "secret");
  auto link = [&](const std::string& at, const std::string& target) {
    fs::create_directories((home.path() / at).parent_path());
    fs::create_symlink(target, home.path() / at);
  };
  link("IN_REL.ANS", "ART/REAL.ANS");
  link("ENTERS/UP.ANS", "../art/real.ans");  // link targets match without regard to case too
  link("IN_ABS.ANS", (fs::canonical(home.path()) / "ART/REAL.ANS").string());
  link("ARTDIR", "ART");
  link("CHAIN.ANS", "IN_REL.ANS");
  link("USERLINK.BBS", (fs::canonical(users.path()) / "USERS.BBS").string());
  link("OUT_ABS.ANS", (outside.path() / "SECRET.TXT").string());
  link("OUT_REL.ANS", "../" + outside.path().filename().string() + "/SECRET.TXT");
  link("OUT_DOTS.ANS", (fs::canonical(home.path()) / "ART/../../" / outside.path().filename() / "SECRET.TXT").string());
  link("ENVIRON.ANS", "/proc/self/environ");
  link("OUTDIR", outside.path().string());
  // a sibling whose name begins with the home's: outside, however alike the paths begin
  const fs::path sibling = fs::canonical(home.path()).string() + "X";
  fs::create_directories(sibling);
  std::ofstream(sibling / "SECRET.TXT") << "secret";
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } removed{sibling};
  link("SIBLING_ABS.ANS", (sibling / "SECRET.TXT").string());
  link("SIBLING_REL.ANS", "../" + sibling.filename().string() + "/SECRET.TXT");
  link("LOOP.ANS", "LOOP.ANS");
  link("DANGLING.ANS", "NOWHERE.ANS");
  ASSERT_EQ(mkfifo((home.path() / "FIFO.ANS").c_str(), 0600), 0);
  bbs::DosFileSystem dos({{"C:\\PB", home.path()}, {"C:\\PB\\USERS", users.path()}}, "C:\\PB");

  struct Case {
    const char* dos;
    const char* content;  // null: refused
    bbs::OpenFailure failure;
  } cases[] = {
      {"IN_REL.ANS", "real", bbs::OpenFailure::kNone},
      {"ENTERS\\UP.ANS", "real", bbs::OpenFailure::kNone},
      {"IN_ABS.ANS", "real", bbs::OpenFailure::kNone},
      {"ARTDIR\\REAL.ANS", "real", bbs::OpenFailure::kNone},
      {"CHAIN.ANS", "real", bbs::OpenFailure::kNone},
      {"USERLINK.BBS", "users", bbs::OpenFailure::kNone},
      {"OUT_ABS.ANS", nullptr, bbs::OpenFailure::kOutside},
      {"OUT_REL.ANS", nullptr, bbs::OpenFailure::kOutside},
      {"OUT_DOTS.ANS", nullptr, bbs::OpenFailure::kOutside},
      {"ENVIRON.ANS", nullptr, bbs::OpenFailure::kOutside},
      {"OUTDIR\\SECRET.TXT", nullptr, bbs::OpenFailure::kOutside},
      {"SIBLING_ABS.ANS", nullptr, bbs::OpenFailure::kOutside},
      {"SIBLING_REL.ANS", nullptr, bbs::OpenFailure::kOutside},
      {"LOOP.ANS", nullptr, bbs::OpenFailure::kNotFound},
      {"DANGLING.ANS", nullptr, bbs::OpenFailure::kNotFound},
      {"ART", nullptr, bbs::OpenFailure::kNotAFile},
      {"FIFO.ANS", nullptr, bbs::OpenFailure::kNotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    bbs::OpenedFile opened = dos.Open(c.dos);
    EXPECT_EQ(opened.failure, c.failure);
    if (!c.content) {
      EXPECT_FALSE(opened.fd);
      if (c.failure != bbs::OpenFailure::kNotAFile) {
        EXPECT_FALSE(dos.Resolve(c.dos).has_value());
      }
      continue;
    }
    ASSERT_TRUE(opened.fd);
    EXPECT_EQ(ReadAll(opened.fd.get()), c.content);
    EXPECT_TRUE(dos.Resolve(c.dos).has_value());
  }
  // the same rule for the user file the host reads on the door's behalf
  fs::create_symlink(outside.path() / "SECRET.TXT", users.path() / "users.bbs");
  EXPECT_EQ(bbs::OpenBelow(users.path(), "users.bbs").failure, bbs::OpenFailure::kOutside);
}

// A home given through a link of its own (--home /srv/linkhome): an absolute link below it may name the home
// either way, as given or as resolved; neither form lets a link climb out.
TEST(DosPath, AHomeGivenThroughALinkTakesAbsoluteLinksEitherWay) {
  TempDir home, place;
  home.Write("ART/E.ANS", "art");
  place.Write("SECRET.TXT", "secret");
  const fs::path given = place.path() / "linkhome";
  fs::create_symlink(home.path(), given);
  struct Case {
    const char* name;
    fs::path target;
    const char* content;  // null: refused
  } cases[] = {
      {"ENTER1.ANS", given / "art/e.ans", "art"},
      {"ENTER2.ANS", fs::canonical(home.path()) / "ART/E.ANS", "art"},
      {"ENTER3.ANS", given / "../SECRET.TXT", nullptr},
      {"ENTER4.ANS", place.path() / "SECRET.TXT", nullptr},
  };
  fs::create_directories(home.path() / "ENTERS");
  for (const Case& c : cases) fs::create_symlink(c.target, home.path() / "ENTERS" / c.name);
  bbs::DosFileSystem dos({{"C:\\PB", given}}, "C:\\PB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs::OpenedFile opened = dos.Open(std::string("ENTERS\\") + c.name);
    if (!c.content) {
      EXPECT_EQ(opened.failure, bbs::OpenFailure::kOutside);
      continue;
    }
    ASSERT_TRUE(opened.fd);
    EXPECT_EQ(ReadAll(opened.fd.get()), c.content);
  }
}

// However the home is given (".", the default, as the current directory; absolute; with a trailing slash),
// an absolute link into it leads where it says.
TEST(DosPath, AbsoluteLinksIntoAHomeGivenAnyWay) {
  TempDir home;
  home.Write("F1", "f1");
  home.Write("ART/E.ANS", "art");
  const fs::path real = fs::canonical(home.path());
  fs::create_symlink(real / "F1", home.path() / "TOP");
  fs::create_symlink(real / "ART/E.ANS", home.path() / "DEEP");
  fs::create_symlink(real / "MISSING/F1", home.path() / "THROUGH");
  const fs::path was = fs::current_path();
  fs::current_path(home.path());
  for (const fs::path& given : {fs::path("."), real, fs::path(real.string() + "/")}) {
    SCOPED_TRACE(given);
    bbs::DosFileSystem dos({{"C:\\PB", given}}, "C:\\PB");
    for (const auto& [name, content] : {std::pair{"TOP", "f1"}, std::pair{"DEEP", "art"}}) {
      bbs::OpenedFile opened = dos.Open(name);
      ASSERT_TRUE(opened.fd) << name << ": " << bbs::Describe(opened.failure);
      EXPECT_EQ(ReadAll(opened.fd.get()), content);
    }
    EXPECT_EQ(dos.Open("THROUGH").failure, bbs::OpenFailure::kNotFound);
  }
  fs::current_path(was);
}

TEST(DosPath, ExactNamePreferredOverOtherCase) {
  TempDir home;
  home.Write("a.ans", "lower");
  home.Write("A.ANS", "upper");
  home.Write("b.ans", "only");
  EXPECT_EQ(bbs::FindEntryNoCase(home.path(), "A.ANS")->filename(), "A.ANS");
  EXPECT_EQ(bbs::FindEntryNoCase(home.path(), "a.ans")->filename(), "a.ans");
  EXPECT_EQ(bbs::FindEntryNoCase(home.path(), "B.ANS")->filename(), "b.ans");
  EXPECT_FALSE(bbs::FindEntryNoCase(home.path(), "..").has_value());
}

// ---- Reading ------------------------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string bytes;
  const char* mode;
  std::vector<int> want;  // ends with the -1 that meets the end
};

class DosFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DosFileRead, CharactersThenEnd) {
  const ReadCase& c = GetParam();
  TempDir dir;
  dir.Write("F", c.bytes);
  auto file = bbs::DosFile::Open(dir.path() / "F", c.mode);
  ASSERT_TRUE(file);
  std::vector<int> got;
  for (size_t i = 0; i < c.want.size(); ++i) {
    EXPECT_FALSE(file->AtEnd()) << "before read " << i;
    got.push_back(file->ReadChar());
  }
  EXPECT_EQ(got, c.want);
  EXPECT_TRUE(file->AtEnd());
  EXPECT_EQ(file->ReadChar(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DosFileRead,
    testing::Values(ReadCase{"TextCrLfIsLf", "A\r\nB\r\n", "r", {'A', '\n', 'B', '\n', -1}},
                    ReadCase{"TextLoneCrKept", "A\rB\r", "r", {'A', '\r', 'B', '\r', -1}},
                    ReadCase{"TextCrCrLf", "\r\r\n", "r", {'\r', '\n', -1}},
                    ReadCase{"TextCtrlZEnds", "AB\x1a" "CD", "r", {'A', 'B', -1}},
                    ReadCase{"TextCrThenCtrlZ", "A\r\x1a\n", "r", {'A', '\r', -1}},
                    ReadCase{"TextHighBytes", "\xdb\xb0\xff", "r", {0xDB, 0xB0, 0xFF, -1}},
                    ReadCase{"TextEmpty", "", "r", {-1}},
                    ReadCase{"BinaryByteForByte", "A\r\n\x1a\xff", "rb", {'A', '\r', '\n', 0x1A, 0xFF, -1}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

TEST(DosFile, CrLfAcrossTheBufferEdgeAndPosition) {
  TempDir dir;
  std::string bytes(4095, 'x');
  bytes += "\r\nY";
  dir.Write("F", bytes);
  auto file = bbs::DosFile::Open(dir.path() / "F", "r");
  ASSERT_TRUE(file);
  for (int i = 0; i < 4095; ++i) ASSERT_EQ(file->ReadChar(), 'x');
  EXPECT_EQ(file->Position(), 4095);
  EXPECT_EQ(file->ReadChar(), '\n');
  EXPECT_EQ(file->Position(), 4097);
  EXPECT_EQ(file->ReadChar(), 'Y');
  EXPECT_EQ(file->ReadChar(), -1);
}

TEST(DosFile, RefusesWritingModesDirectoriesAndFifos) {
  TempDir dir;
  dir.Write("F", "x");
  for (const char* mode : {"w", "a", "r+", "wb", ""}) EXPECT_FALSE(bbs::DosFile::Open(dir.path() / "F", mode)) << mode;
  EXPECT_FALSE(bbs::DosFile::Open(dir.path(), "rb"));
  EXPECT_FALSE(bbs::DosFile::Open(dir.path() / "missing", "r"));
  // A FIFO without a writer must be refused at once, not waited on (the alarm ends a hung test).
  ASSERT_EQ(mkfifo((dir.path() / "P").c_str(), 0600), 0);
  alarm(10);
  EXPECT_FALSE(bbs::DosFile::Open(dir.path() / "P", "r"));
  alarm(0);
  auto file = bbs::DosFile::Open(dir.path() / "F", "r");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->ReadChar(), 'x');
}

// ---- ANSI files ---------------------------------------------------------------------------------------------

std::string Sauce(unsigned char comments) {
  std::string s = "SAUCE00";
  s.resize(128, ' ');
  s[104] = static_cast<char>(comments);
  return s;
}

TEST(AnsiFile, ShownPartStopsAtEofAndDropsSauce) {
  const std::string art = "\x1b[1;31m\xdb\xdb\r\n";
  const std::string comment = "COMNT" + std::string(64, 'c');
  struct Case {
    const char* name;
    std::string file, want;
  } cases[] = {
      {"plain", art, art},
      {"eof byte then sauce", art + "\x1a" + Sauce(0), art},
      {"eof byte then comments and sauce", art + "\x1a" + comment + Sauce(1), art},
      {"sauce without eof byte", art + Sauce(0), art},
      {"comments and sauce without eof byte", art + comment + Sauce(1), art},
      {"eof byte then junk", art + "\x1a junk", art},
      {"short file mentioning SAUCE00", "SAUCE00", "SAUCE00"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bbs::ShownPart(c.file), c.want) << c.name;
}

// ---- The caller's byte stream -------------------------------------------------------------------------------

TEST(Charset, WhichBytesPassRaw) {
  for (int b = 0; b < 256; ++b) {
    const bool control_kept = b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
    // 0x7F is the house glyph in code page 437, not a delete for the terminal to swallow
    EXPECT_EQ(bbs::PassesRaw(static_cast<uint8_t>(b)), control_kept || (b >= 0x20 && b < 0x7F)) << b;
  }
}

TEST(CallerOutput, LineEndsAndCharsets) {
  struct Case {
    bbs::Charset charset;
    std::vector<std::string> writes;
    std::string want;
  } cases[] = {
      {bbs::Charset::kCp437, {"a\nb"}, "a\r\nb"},
      {bbs::Charset::kCp437, {"a\r\nb\n\n"}, "a\r\nb\r\n\r\n"},
      {bbs::Charset::kCp437, {"a\r", "\nb"}, "a\r\nb"},  // CR and LF in separate writes
      {bbs::Charset::kCp437, {"\xdb\x01\x1b[0m"}, "\xdb\x01\x1b[0m"},
      // erase-display homes the cursor, also when split across writes
      {bbs::Charset::kCp437, {"\x1b[40m\x1b[2Jx"}, "\x1b[40m\x1b[2J\x1b[Hx"},
      {bbs::Charset::kCp437, {"\x1b[", "2", "J"}, "\x1b[2J\x1b[H"},
      {bbs::Charset::kCp437, {"\x1b\x1b[2J\x1b[1J\x1b[2K"}, "\x1b\x1b[2J\x1b[H\x1b[1J\x1b[2K"},
      {bbs::Charset::kUtf8, {"\xdb\xfe \x01\x07\t\x1b[1;30m\x0c"}, "\u2588\u25a0 \u263a\x07\t\x1b[1;30m\x0c"},
      {bbs::Charset::kUtf8, {"\xc4\n"}, "\u2500\r\n"},
      {bbs::Charset::kUtf8, {"~\x7f"}, "~\u2302"},
      {bbs::Charset::kCp437, {"~\x7f"}, "~\x7f"},
  };
  for (const Case& c : cases) {
    bbs::CallerOutput out(c.charset);
    for (const std::string& w : c.writes) out.Write(w);
    EXPECT_EQ(std::string(out.Queued()), c.want);
  }
}

TEST(Charset, FromTheTerminalType) {
  struct Case {
    const char* type;
    std::optional<bbs::Charset> charset;
  } cases[] = {
      {"ANSI", bbs::Charset::kCp437},        {"ansi-bbs", bbs::Charset::kCp437},
      {"PC-ANSI", bbs::Charset::kCp437},     {"SyncTERM", bbs::Charset::kCp437},
      {"xterm-256color", bbs::Charset::kUtf8}, {"XTERM", bbs::Charset::kUtf8},
      {"linux", bbs::Charset::kUtf8},        {"screen.xterm-256color", bbs::Charset::kUtf8},
      {"tmux-256color", bbs::Charset::kUtf8}, {"vt100", bbs::Charset::kUtf8},
      {"ansiterm", std::nullopt},            {"dumb", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bbs::CharsetFromTerminalType(c.type), c.charset) << c.type;
}

// The caller's time left ends the caller's part when it is up, as the idle limit does.
TEST(Caller, TimeLimitEndsTheCall) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  {
    bbs::FdLine line(in[0], out[1], bbs::Charset::kCp437);
    bbs::Caller caller(line, bbs::CallerLimits{0, 0, 60, 1});
    const auto start = std::chrono::steady_clock::now();
    int key = 0;
    while (key == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) key = caller.PollKey();
    EXPECT_EQ(key, bbs::Caller::kGoneKey);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(caller.EndCause(), "out of time (1 min left at the start)");
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

TEST(FdLine, ClosedReaderMeansGone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  signal(SIGPIPE, SIG_IGN);
  bbs::FdLine line(fds[0], fds[1], bbs::Charset::kCp437);
  close(fds[0]);
  EXPECT_EQ(line.Send("hello"), -1);
  EXPECT_EQ(line.GoneReason(), "output closed");
  close(fds[1]);
}

// ---- Pacing the line ----------------------------------------------------------------------------------------

// A line at N bps takes N/10 bytes a second, whatever the door queues; the first burst is at most 50 ms of it.
TEST(LinePacer, AtALineSpeedTenBitsAByte) {
  struct Case {
    int bps, seconds;
    size_t least, most;
  } cases[] = {{300, 10, 300, 301}, {2400, 10, 2400, 2412}, {115200, 2, 23040, 23616}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    bbs::LinePacer pacer(c.bps);
    size_t sent = 0;
    int64_t now = 5'000'000;
    for (int64_t end = now + int64_t{c.seconds} * 1'000'000; now < end;) {
      const size_t n = pacer.Allowed(now, 100000);
      pacer.Sent(n);
      sent += n;
      now = std::max(now + 1, pacer.Next(now, 100000));
    }
    EXPECT_GE(sent, c.least);
    EXPECT_LE(sent, c.most);
  }
}

// Unlimited, the line takes all that is queued, but a new lot at most once a terminal frame: a door flushing
// every 0.1 ms for a second gets 60 lots out, each whole.
TEST(LinePacer, UnlimitedAtMostAFrameAtATime) {
  bbs::LinePacer pacer(0);
  size_t queued = 0, lots = 0;
  for (int64_t now = 0; now < 1'000'000; now += 100) {
    queued += 10;
    const size_t n = pacer.Allowed(now, queued);
    if (n > 0) {
      ++lots;
      EXPECT_EQ(n, queued);
    }
    pacer.Sent(n);
    queued -= n;
  }
  EXPECT_EQ(lots, 60u);
  EXPECT_EQ(pacer.Next(1'000'000, 0), INT64_MAX);
}

// ---- Services through the call table ------------------------------------------------------------------------

// A module header as a module file holds it, filled by a real Host whose caller is a pipe.
class Services : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(out_), 0);
    ASSERT_EQ(pipe(in_), 0);
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    table_.fill(kHostCallPlaceholder);
    data_.fill(kHostDataPlaceholder);
    header_.hostCallTable = table_.data();
    header_.hostDataBlock = data_.data();
    std::memcpy(header_.hostSlot.signature, "PB", 2);
    header_.version = kModuleVersion;
    bbs::HostOptions o;
    o.home = home_.path();
    o.users = home_.path();
    o.charset = bbs::Charset::kCp437;
    o.in_fd = in_[0];
    o.out_fd = out_[1];
    o.seed = 7;
    o.heap_limit = 1000;
    home_.Write("ENTERS/ENTER1.ANS", "3 Y 1 5\r\nA\r\n");
    home_.Write("TXTFILES/NEWS.ANS", "news\x1a" + Sauce(0));
    host_ = std::make_unique<bbs::Host>(o);
    host_->Attach(header_);
  }
  void TearDown() override {
    host_.reset();
    for (int fd : {out_[0], out_[1], in_[0], in_[1]}) close(fd);
  }
  template <typename Fn>
  Fn Slot(int slot) {
    return reinterpret_cast<Fn>(table_[static_cast<size_t>(slot)]);
  }
  HostContext* ctx() { return header_.hostSlot.context; }
  std::string Sent() {
    host_->Flush();
    return ReadAll(out_[0]);
  }

  TempDir home_;
  int out_[2]{}, in_[2]{};
  std::array<uintptr_t, kHostCallSlots> table_{};
  std::array<uintptr_t, kHostDataEntries> data_{};
  ModuleHeaderRecord header_{};
  std::unique_ptr<bbs::Host> host_;
};

TEST_F(Services, EverySlotAndEntryFilledAndContextStored) {
  EXPECT_EQ(ctx(), host_->context());
  for (uintptr_t entry : table_) EXPECT_NE(entry, kHostCallPlaceholder);
  for (uintptr_t entry : data_) EXPECT_NE(entry, kHostDataPlaceholder);
  EXPECT_STREQ(reinterpret_cast<const char*>(data_[kDataHostHomeDir]), "C:\\PB\\");
  EXPECT_STREQ(reinterpret_cast<const char*>(data_[kDataHostSettings] + kSettingsUserDirOffset), "C:\\PB");
  const auto* user = reinterpret_cast<const unsigned char*>(data_[kDataCurrentUser]);
  EXPECT_STREQ(reinterpret_cast<const char*>(user), "Sysop");
}

TEST_F(Services, UnprovidedSlotsReportTheirNumber) {
  for (int slot : {0, 2, 200, 255}) {
    ASSERT_FALSE(bbs::ServiceProvided(slot));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Slot<int (*)(HostContext*)>(slot)(ctx()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("service " + std::to_string(slot) + ","), std::string::npos) << err;
  }
}

TEST_F(Services, PrintAndClearToEolReachTheCaller) {
  Slot<HostPrintFn>(kHostPrint)(ctx(), "%s|%d|%s\n", "\x1b[1;30m", -3, "100%");
  Slot<HostPrintFn>(kHostPrint)(ctx(), "%s", std::string(2000, 'z').c_str());
  Slot<HostClearToEolFn>(kHostClearToEol)(ctx());
  EXPECT_EQ(Sent(), "\x1b[1;30m|-3|100%\r\n" + std::string(2000, 'z') + "\x1b[K");
}

TEST_F(Services, StringServicesStayInsideHostBlocks) {
  auto* block = static_cast<char*>(Slot<HostAllocFn>(kHostAlloc)(ctx(), 8));
  ASSERT_NE(block, nullptr);
  Slot<HostFormatFn>(kHostFormat)(ctx(), block, "ENTER%d.ANS", 3);
  EXPECT_STREQ(block, "ENTER3.");  // cut to the 8-byte block, terminator included
  Slot<HostCopyStringFn>(kHostCopyString)(ctx(), block, "ab");
  Slot<HostAppendCharsFn>(kHostAppendChars)(ctx(), block, "cdef", 1);
  Slot<HostAppendStringFn>(kHostAppendString)(ctx(), block, "123456789");
  EXPECT_STREQ(block, "abc1234");
  char local[32];
  Slot<HostFormatFn>(kHostFormat)(ctx(), local, "%sENTERS\\%s", "C:\\PB\\", "ENTER1.ANS");
  EXPECT_STREQ(local, "C:\\PB\\ENTERS\\ENTER1.ANS");
  EXPECT_EQ(Slot<HostStringLengthFn>(kHostStringLength)(ctx(), local), 23);
  Slot<HostFreeFn>(kHostFree)(ctx(), block);
  EXPECT_EQ(host_->Finish().misuses, 2u);
}

TEST_F(Services, ParseIntAndArithmetic) {
  struct Case {
    const char* text;
    int16_t want;
  } cases[] = {{"24", 24}, {"  -3x", -3}, {"+7", 7}, {"abc", 0}, {"", 0}, {"\t12 5", 12}, {"65536", 0}, {"32768", -32768}};
  for (const Case& c : cases) EXPECT_EQ(Slot<HostParseIntFn>(kHostParseInt)(ctx(), c.text), c.want) << c.text;
  EXPECT_EQ(Slot<HostDivideLongFn>(kHostDivideLong)(ctx(), 4100, 8), 512);
  EXPECT_EQ(Slot<HostDivideLongFn>(kHostDivideLong)(ctx(), 5, 0), 0);
  EXPECT_EQ(Slot<HostShiftLongFn>(kHostShiftLong)(ctx(), 1, 31), 0x80000000u);
  EXPECT_EQ(Slot<HostShiftLeftLongFn>(kHostShiftLeftLong)(ctx(), 0x12345678u, 4), 0x23456780u);
  EXPECT_EQ(Slot<HostShiftRightLongFn>(kHostShiftRightLong)(ctx(), 0xFFFFFFFFu, 8), 0x00FFFFFFu);
  EXPECT_EQ(Slot<HostShiftLeftLongFn>(kHostShiftLeftLong)(ctx(), 1, 40), 0u);
  EXPECT_EQ(Slot<HostToUpperFn>(kHostToUpper)(ctx(), 'y'), 'Y');
  EXPECT_EQ(Slot<HostToUpperFn>(kHostToUpper)(ctx(), 0x84), 0x84);
  EXPECT_NE(Slot<HostCompareStringsFn>(kHostCompareStrings)(ctx(), "abc", "ABC"), 0);
  EXPECT_EQ(Slot<HostCompareStringsFn>(kHostCompareStrings)(ctx(), "abc", "abc"), 0);
  for (int i = 0; i < 1000; ++i) {
    const int16_t r = Slot<HostRandomFn>(kHostRandom)(ctx());
    ASSERT_GE(r, 0);
  }
  int32_t t = 0;
  const int32_t now = Slot<HostTimeFn>(kHostTime)(ctx(), &t);
  EXPECT_EQ(t, now);
  const HostBrokenTime* bt = Slot<HostLocalTimeFn>(kHostLocalTime)(ctx(), &t);
  EXPECT_GE(bt->seconds, 0);
  EXPECT_LE(bt->seconds, 60);
}

TEST_F(Services, AllocationsCountedAndLimited) {
  void* a = Slot<HostAllocFn>(kHostAlloc)(ctx(), 255);
  void* b = Slot<HostAllocItemsFn>(kHostAllocItems)(ctx(), 3, 100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Slot<HostAllocFn>(kHostAlloc)(ctx(), 500), nullptr);  // over the 1000-byte heap
  static_cast<char*>(a)[254] = 1;
  Slot<HostFreeFn>(kHostFree)(ctx(), a);
  Slot<HostFreeFn>(kHostFree)(ctx(), a);  // twice: refused, not freed again
  const bbs::HostReport r = host_->Finish();
  EXPECT_EQ(r.blocks_kept, 1u);
  EXPECT_EQ(r.bytes_kept, 300u);
  EXPECT_EQ(r.misuses, 1u);
}

TEST_F(Services, FilesReadInTextModeAndCounted) {
  HostFile* f = Slot<HostOpenFileFn>(kHostOpenFile)(ctx(), "c:\\pb\\enters\\enter1.ans", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Slot<HostOpenFileFn>(kHostOpenFile)(ctx(), "C:\\PB\\ENTERS\\ENTER2.ANS", "r"), nullptr);
  EXPECT_EQ(Slot<HostOpenFileFn>(kHostOpenFile)(ctx(), "C:\\PB\\ENTERS\\..\\..\\ENTERS\\ENTER1.ANS", "r"), nullptr);
  std::string text;
  while (!Slot<HostEndOfFileFn>(kHostEndOfFile)(ctx(), f)) text += static_cast<char>(Slot<HostReadFileCharFn>(kHostReadFileChar)(ctx(), f));
  EXPECT_EQ(text, "3 Y 1 5\nA\n\xff");  // the read that meets the end gives -1
  HostFile* g = Slot<HostOpenFileFn>(kHostOpenFile)(ctx(), "ENTERS\\ENTER1.ANS", "rb");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Slot<HostReadFileByteFn>(kHostReadFileByte)(ctx(), g), '3');
  EXPECT_EQ(Slot<HostFilePositionFn>(kHostFilePosition)(ctx(), g), 1);
  Slot<HostCloseFileFn>(kHostCloseFile)(ctx(), f);
  const bbs::HostReport r = host_->Finish();
  EXPECT_EQ(r.files_open, std::vector<std::string>{"ENTERS\\ENTER1.ANS"});
  EXPECT_EQ(r.misuses, 0u);
}

TEST_F(Services, MenuFunctionsAndShowFile) {
  home_.Write("BACK.ANS", "\x1b[1;33mhi\r\n\x1a" + Sauce(0));
  auto menu = Slot<HostMenuFunctionFn>(kHostMenuFunction);
  menu(ctx(), kMenuSetSwitch, "OFF /Q");
  EXPECT_EQ(Sent(), "");
  menu(ctx(), kMenuShowAnsi, "back.ans");
  EXPECT_EQ(Sent(), "\x1b[1;33mhi\r\n");
  menu(ctx(), kMenuShowAnsi, "BACK");  // ".ANS" added
  EXPECT_EQ(Sent(), "\x1b[1;33mhi\r\n");
  menu(ctx(), kMenuShowAnsi, "NEWS");  // from the text directory
  EXPECT_EQ(Sent(), "news");
  menu(ctx(), kMenuShowAnsi, "..\\..\\etc\\passwd");
  menu(ctx(), kMenuShowAnsi, "MISSING");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Slot<HostShowFileFn>(kHostShowFile)(ctx(), "BACK.ANS", ""), 1);
  EXPECT_EQ(Sent(), "\x1b[1;33mhi\r\n");
}

// The host asks only that shows pair up: an end without a begin, and a begin never ended, are misuses.
TEST_F(Services, ShowsPairUp) {
  auto begin = Slot<HostBeginShowFn>(kHostBeginShow);
  auto end = Slot<HostEndShowFn>(kHostEndShow);
  testing::internal::CaptureStderr();
  begin(ctx());
  end(ctx());
  end(ctx());
  begin(ctx());
  EXPECT_EQ(host_->Finish().misuses, 2u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ended a show it never began"), std::string::npos) << err;
  EXPECT_NE(err.find("began 1 show(s) it never ended"), std::string::npos) << err;
}

TEST_F(Services, PollKeyGivesKeysThenReportsAGoneCaller) {
  auto poll_key = Slot<HostPollKeyFn>(kHostPollKey);
  EXPECT_EQ(poll_key(ctx()), 0);
  ASSERT_EQ(write(in_[1], "ab", 2), 2);
  EXPECT_EQ(poll_key(ctx()), 'a');
  EXPECT_EQ(poll_key(ctx()), 'b');
  EXPECT_EQ(poll_key(ctx()), 0);
  close(in_[1]);
  in_[1] = -1;
  EXPECT_NE(poll_key(ctx()), 0);
  EXPECT_NE(poll_key(ctx()), 0);
  EXPECT_EQ(host_->GoneReason(), "input ended");
}

TEST_F(Services, PollKeyReportsACallerWhoseOutputIsGone) {
  signal(SIGPIPE, SIG_IGN);
  close(out_[0]);
  out_[0] = -1;
  Slot<HostPrintFn>(kHostPrint)(ctx(), "frame");
  EXPECT_NE(Slot<HostPollKeyFn>(kHostPollKey)(ctx()), 0);
  EXPECT_EQ(host_->GoneReason(), "output closed");
}

TEST_F(Services, UserRecordsFromTheUserFile) {
  bbs::UserRecord r0 = bbs::NewUserRecord("Alice"), r1 = bbs::NewUserRecord("Bob");
  bbs::PutLong(r1, bbs::kUserFlagsOffset, 0x80000001u);
  std::string file(reinterpret_cast<char*>(r0.data()), r0.size());
  file.append(reinterpret_cast<char*>(r1.data()), r1.size());
  home_.Write("users.bbs", file);
  std::vector<unsigned char> buffer(kUserRecordSize, 0xEE);
  auto read = Slot<HostReadUserRecordFn>(kHostReadUserRecord);
  EXPECT_EQ(read(ctx(), buffer.data(), 1), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "Bob");
  EXPECT_EQ(buffer[kUserFlagsOffset + 3], 0x80);
  EXPECT_EQ(read(ctx(), buffer.data(), 2), 0);  // past the end: nobody's, and deleted
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[kUserAttributesOffset], bbs::kUserDeleted);
  EXPECT_EQ(read(ctx(), buffer.data(), -1), 0);
  auto found = bbs::FindUserRecord(home_.path(), "BOB");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, 1);
  EXPECT_EQ(bbs::GetLong(found->record, bbs::kUserFlagsOffset), 0x80000001u);
}

TEST(UserFile, OnlyAPlainFileIsRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "USERS.BBS").c_str(), 0600), 0);
  alarm(10);  // a read that waits on the FIFO ends the test
  EXPECT_FALSE(bbs::FindUserRecord(dir.path(), "Sysop"));
  EXPECT_FALSE(bbs::ReadUserRecord(dir.path(), 0));
  alarm(0);
}

}  // namespace

namespace {

// With the user files kept apart from the home, the module finds them where the settings say.
TEST(HostSettings, UserDirectoryApartFromHome) {
  TempDir home, users;
  bbs::UserRecord caller = bbs::NewUserRecord("Someone Else");
  bbs::UserRecord sysop = bbs::NewUserRecord("Quillon");
  bbs::PutLong(sysop, bbs::kUserFlagsOffset, 0x5);
  std::string file(reinterpret_cast<char*>(caller.data()), caller.size());
  file.append(reinterpret_cast<char*>(sysop.data()), sysop.size());
  users.Write("USERS.BBS", file);
  users.Write("usersidx.bbs", std::string(16, '\0'));

  std::array<uintptr_t, kHostCallSlots> table{};
  std::array<uintptr_t, kHostDataEntries> data{};
  ModuleHeaderRecord header{};
  header.hostCallTable = table.data();
  header.hostDataBlock = data.data();
  bbs::HostOptions o;
  o.home = home.path();
  o.users = users.path();
  o.user_name = "quillon";
  bbs::Host host(o);
  host.Attach(header);

  const auto* settings = reinterpret_cast<const char*>(data[kDataHostSettings]);
  EXPECT_STREQ(settings + kSettingsUserDirOffset, "C:\\PB\\USERS");
  const auto* user = reinterpret_cast<const unsigned char*>(data[kDataCurrentUser]);
  EXPECT_STREQ(reinterpret_cast<const char*>(user), "Quillon");
  EXPECT_EQ(user[kUserFlagsOffset], 0x5);
  EXPECT_EQ(user[kUserAttributesOffset] & bbs::kUserAnsi, bbs::kUserAnsi);

  auto open = reinterpret_cast<HostOpenFileFn>(table[kHostOpenFile]);
  HostFile* index = open(header.hostSlot.context, (std::string(settings + kSettingsUserDirOffset) + "\\usersidx.bbs").c_str(), "rb");
  ASSERT_NE(index, nullptr);
  reinterpret_cast<HostCloseFileFn>(table[kHostCloseFile])(header.hostSlot.context, index);
  EXPECT_TRUE(host.Finish().files_open.empty());
}

}  // namespace

// ---- The local keyboard -------------------------------------------------------------------------------------

namespace {

TEST(BiosKeys, TerminalSequencesAndTheirBiosCodes) {
  struct Case {
    const char* bytes;
    int code;  // -1: no BIOS key
    size_t length;
  } cases[] = {
      {"\x1bOP", 0x3B00, 3},    {"\x1b[11~", 0x3B00, 5}, {"\x1b[[A", 0x3B00, 4},  {"\x1bOS", 0x3E00, 3},
      {"\x1b[15~", 0x3F00, 5},  {"\x1b[21~", 0x4400, 5}, {"\x1b[23~", 0x8500, 5}, {"\x1b[24~", 0x8600, 5},
      {"\x1b[A", 0x4800, 3},    {"\x1bOB", 0x5000, 3},   {"\x1b[C", 0x4D00, 3},   {"\x1b[D", 0x4B00, 3},
      {"\x1b[H", 0x4700, 3},    {"\x1b[1~", 0x4700, 4},  {"\x1b[F", 0x4F00, 3},   {"\x1b[4~", 0x4F00, 4},
      {"\x1b[5~", 0x4900, 4},   {"\x1b[6~", 0x5100, 4},  {"\x1b[2~", 0x5200, 4},  {"\x1b[3~x", 0x5300, 4},
      {"\x1b[Z", 0x0F00, 3},
      {"\x1b[1;5A", -1, 0},     // Ctrl+Up, Shift+F1: held keys reach the door as they are
      {"\x1b[1;2P", -1, 0},     {"\x1bOM", -1, 0},  // keypad Enter has a character
      {"\x1b[K", -1, 0},        {"\x1b[99~", -1, 0}, {"\x1b[", -1, 0}, {"\x1bx", -1, 0}, {"\x1b", -1, 0},
  };
  for (const Case& c : cases) {
    size_t length = 0;
    const auto code = bbs::BiosKeyOf(c.bytes, length);
    EXPECT_EQ(code ? *code : -1, c.code) << testing::PrintToString(std::string(c.bytes));
    if (code) {
      EXPECT_EQ(length, c.length) << testing::PrintToString(std::string(c.bytes));
    }
  }
}

// Keys a test hook was offered; it takes F1 and Up only.
std::vector<uint16_t> g_offered;
int16_t TakeF1AndUp(uint16_t key) {
  g_offered.push_back(key);
  return key == 0x3B00 || key == 0x4800 ? 1 : 0;
}
int16_t TakeNothing(uint16_t key) {
  g_offered.push_back(key);
  return 0;
}

// The bytes the door polls for what the terminal sends in one go.
std::vector<int> PollAll(HostPollKeyFn poll_key, HostContext* ctx, int in_fd, const std::string& sent) {
  EXPECT_EQ(write(in_fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::vector<int> got;
  for (size_t i = 0; i < sent.size(); ++i) got.push_back(poll_key(ctx));
  return got;
}

TEST_F(Services, KeyHooksAreOfferedTheLocalKeysFirst) {
  auto poll_key = Slot<HostPollKeyFn>(kHostPollKey);
  auto install = Slot<HostInstallHookFn>(kHostInstallHook);
  g_offered.clear();
  EXPECT_EQ(PollAll(poll_key, ctx(), in_[1], "\x1bOP"), (std::vector<int>{0x1B, 'O', 'P'}));  // no hook yet

  install(ctx(), kHookKeyboard, TakeNothing, nullptr);
  install(ctx(), kHookKeyboard, TakeF1AndUp, nullptr);
  install(ctx(), kHookKeyboard, TakeNothing, nullptr);  // once is enough
  struct Case {
    std::string sent;
    std::vector<int> polled;
    std::vector<uint16_t> offered;  // to TakeNothing, then TakeF1AndUp
  } cases[] = {
      {"\x1bOPx", {0, 'x', 0, 0}, {0x3B00, 0x3B00}},  // taken: the poll that meets it gives no byte
      {"\x1b[11~", {0, 0, 0, 0, 0}, {0x3B00, 0x3B00}},
      {"\x1b[A\x1b[B", {0, 0x1B, '[', 'B', 0, 0}, {0x4800, 0x4800, 0x5000, 0x5000}},
      {"\x1bOQ", {0x1B, 'O', 'Q'}, {0x3C00, 0x3C00}},  // F2 no hook takes reaches the door as it came
      {"\x1b[1;5A", {0x1B, '[', '1', ';', '5', 'A'}, {}},
      {"a\x1b", {'a', 0x1B}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sent));
    g_offered.clear();
    EXPECT_EQ(PollAll(poll_key, ctx(), in_[1], c.sent), c.polled);
    EXPECT_EQ(g_offered, c.offered);
  }
  testing::internal::CaptureStderr();
  install(ctx(), 5, TakeF1AndUp, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hooks of kind 5 are not provided"), std::string::npos);
}

}  // namespace

namespace {

// The keystroke buffer a module reaches through the host's own record: BIOS-sized, read ahead of the
// terminal, emptied by the flush.
TEST_F(Services, KeystrokeBufferComesAheadOfTheTerminal) {
  const auto* own = reinterpret_cast<const HostOwnServices*>(data_[kDataHostOwnServices]);
  ASSERT_EQ(own->mark, kHostOwnServicesMark);
  ASSERT_GE(own->size, sizeof(HostOwnServices));
  auto poll_key = Slot<HostPollKeyFn>(kHostPollKey);
  auto polls = [&](size_t n) {
    std::vector<int> got;
    for (size_t i = 0; i < n; ++i) got.push_back(poll_key(ctx()));
    return got;
  };

  ASSERT_EQ(write(in_[1], "z", 1), 1);
  EXPECT_EQ(own->storeKeystroke(ctx(), 0, 'a'), 0);
  EXPECT_EQ(own->storeKeystroke(ctx(), 0x30, 'b'), 0);
  EXPECT_EQ(polls(4), (std::vector<int>{'a', 'b', 'z', 0}));

  for (int i = 0; i < 15; ++i) EXPECT_EQ(own->storeKeystroke(ctx(), 0, static_cast<uint8_t>('A' + i)), 0) << i;
  EXPECT_EQ(own->storeKeystroke(ctx(), 0, '!'), 1);  // full: dropped
  const std::vector<int> fifteen = polls(16);
  EXPECT_EQ(fifteen.front(), 'A');
  EXPECT_EQ(fifteen[14], 'O');
  EXPECT_EQ(fifteen.back(), 0);

  own->storeKeystroke(ctx(), 0, 'x');
  own->storeKeystroke(ctx(), 0x48, 0);
  own->flushTypeAhead(ctx(), 0x02);
  EXPECT_EQ(polls(1), std::vector<int>{0});
}

// Keystrokes without a character (scan code and 00, or E0) are keys with a BIOS form: offered to the hooks,
// otherwise the door gets their bytes.
TEST_F(Services, StoredExtendedKeysGoToTheHooksThenTheDoor) {
  const auto* own = reinterpret_cast<const HostOwnServices*>(data_[kDataHostOwnServices]);
  auto poll_key = Slot<HostPollKeyFn>(kHostPollKey);
  Slot<HostInstallHookFn>(kHostInstallHook)(ctx(), kHookKeyboard, TakeF1AndUp, nullptr);
  struct Case {
    uint8_t scan, character;
    std::vector<int> polled;
    std::vector<uint16_t> offered;
  } cases[] = {
      {0x3B, 0x00, {0, 0}, {0x3B00}},                   // F1: taken
      {0x48, 0xE0, {0, 0}, {0x4800}},                   // grey Up: taken
      {0x4F, 0x00, {0x1B, '[', 'K', 0}, {0x4F00}},      // End: the BBS terminals' form
      {0x3C, 0x00, {0x1B, 'O', 'Q', 0}, {0x3C00}},      // F2
      {0x2D, 0x00, {0, 0}, {0x2D00}},                   // Alt+X: no bytes for it
      {0x12, 0xE0, {0, 0}, {0x1200}},                   // E0 with a scan code has no character either
      {0x00, 0xE0, {0xE0, 0}, {}},                      // but E0 typed alone is the character 224
      {0x1E, 'a', {'a', 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.scan} << " " << int{c.character});
    g_offered.clear();
    own->storeKeystroke(ctx(), c.scan, c.character);
    std::vector<int> got;
    for (size_t i = 0; i < c.polled.size(); ++i) got.push_back(poll_key(ctx()));
    EXPECT_EQ(got, c.polled);
    EXPECT_EQ(g_offered, c.offered);
  }
}

}  // namespace
