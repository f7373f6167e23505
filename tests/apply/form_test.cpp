// The application form in headless runs with key scripts: the field editor, the answer
// file it writes, and saves that fail on real file systems.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apply/display/palette.h"
#include "apply/form.h"
#include "apply/resources/resources.h"
#include "pc/frontend/launcher.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

namespace fs = std::filesystem;

// ---- a scratch directory and its files ----

class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("apply_form_") + info->name() + "_" + std::to_string(getpid());
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using Files = std::map<std::string, std::string>;

Files FilesIn(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = ReadFile(e.path());
  return files;
}

// Each entry of the directory with its kind and, for a file, its contents (a link as where it
// leads), without opening anything but regular files.
std::string Entries(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::file_status st = fs::symlink_status(e.path());
    std::string& text = out[e.path().filename().string()];
    if (fs::is_symlink(st)) text = "link to " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) text = ReadFile(e.path()) + " mode " + std::to_string(static_cast<int>(st.permissions()));
    else text = fs::is_directory(st) ? "directory" : fs::is_fifo(st) ? "fifo" : "other";
  }
  std::string listing;
  for (const auto& [name, text] : out) listing += name + ": " + text + "\n";
  return listing;
}

// An answer file: 28 lines, CR LF each, the given lines filled and the rest empty.
std::string AnswerFile(const std::map<int, std::string>& lines) {
  std::string text;
  for (int i = 0; i < 28; ++i) {
    const auto it = lines.find(i);
    text += (it == lines.end() ? "" : it->second) + "\r\n";
  }
  return text;
}

// ---- what each frame of the form showed ----

// 0-based screen places of the fields, from the field table (itself checked against the
// form's layout by the resource tests).
struct Place {
  int row, col, length;
};
Place FieldPlace(int f) { return {FormFields[kFieldCount + f] - 1, FormFields[f] - 1, FormFields[2 * kFieldCount + f]}; }

// The field whose cells, and no others, show the highlight bit against the form image;
// -1 for none, -2 for anything else.
int HighlightedField(const pc::TextScreen& cells) {
  std::vector<int> lit;
  for (int i = 0; i < pc::kTextCols * pc::kTextRows; ++i) {
    const uint8_t base = i < 23 * pc::kTextCols ? FormScreen[2 * i + 1] : 0;
    if ((cells[static_cast<size_t>(i)].attr ^ base) & 0x10) lit.push_back(i);
  }
  if (lit.empty()) return -1;
  for (int f = 0; f < kFieldCount; ++f) {
    const Place p = FieldPlace(f);
    if (static_cast<int>(lit.size()) != p.length) continue;
    bool match = true;
    for (int k = 0; k < p.length && match; ++k) match = lit[static_cast<size_t>(k)] == p.row * pc::kTextCols + p.col + k;
    if (match) return f;
  }
  return -2;
}

std::string RowText(const pc::TextScreen& cells, int row) {
  std::string line = pc::ScreenUtf8(cells);
  size_t begin = 0;
  for (int r = 0; r < row; ++r) begin = line.find('\n', begin) + 1;
  line = line.substr(begin, line.find('\n', begin) - begin);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A field's text as the screen shows it (cells of character 0 count as blanks).
std::string FieldText(const pc::TextScreen& cells, int f) {
  const Place p = FieldPlace(f);
  std::string text;
  for (int k = 0; k < p.length; ++k) {
    const uint8_t ch = cells[static_cast<size_t>(p.row * pc::kTextCols + p.col + k)].ch;
    text += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct State {
  int field;       // highlighted
  int row, col;    // cursor, -1 when hidden
  std::string f0;  // field 0's text
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& o, const State& s) {
  return o << "{field " << s.field << ", cursor " << s.row << "," << s.col << ", \"" << s.f0 << "\"}";
}

struct Frame {
  pc::TextScreen cells;
  State state;
  bool programFont;
};

bool ShowsProgramFont(const pc::Vga& vga) {
  for (int g = 0; g < 256; ++g)
    if (!std::equal(ProgramFont + 16 * g, ProgramFont + 16 * g + 16, vga.FontPlane() + 32 * g)) return false;
  return true;
}

// The form alone: empty answers, the screen drawn, the editor until it returns.
void FormBody() {
  for (AnswerString& a : Answers) a.length = 0;
  LoadFont(ProgramFont);
  DrawFormScreen();
  RestoreCursor();
  RunApplicationForm();
}

struct FormRun {
  std::vector<Frame> frames;  // each change of what the screen, cursor or font showed
  Files files;                // the directory after the run
  int exitCode;
  std::string dos;            // the DOS functions called, in order: "3C 40*28 68 3E 56"
};

// The AH of each INT 21h call, a run of the same one as "40*28".
std::string DosFunctions(const std::vector<InterruptCall>& calls) {
  std::vector<std::string> names;
  for (const InterruptCall& c : calls) {
    if (c.n != 0x21) continue;
    char name[3];
    std::snprintf(name, sizeof name, "%02X", c.ax >> 8);
    names.emplace_back(name);
  }
  return FoldRuns(names);
}

FormRun RunForm(const std::string& keys, const Files& before = {},
                std::function<void(pc::Runtime&, const std::vector<Frame>&)> each = {},
                std::function<void(const fs::path&)> prepare = {}, std::function<void(const fs::path&)> after = {}) {
  ScratchDir dir;
  for (const auto& [name, text] : before) std::ofstream(dir.path() / name, std::ios::binary) << text;
  if (prepare) prepare(dir.path());
  FormRun run;
  RunPlan plan;
  plan.script = "wait 100ms\n" + keys + "\n";
  plan.directory = dir.path();
  plan.endAfterSeconds = 30;  // an editor that never returns still ends
  plan.onFrame = [&run, &each](pc::Runtime& rt) {
    const pc::Vga& vga = rt.machine().vga();
    Frame f{vga.Cells(vga.Shown()), {}, ShowsProgramFont(vga)};
    const auto cursor = vga.Cursor(vga.Shown());
    f.state = {HighlightedField(f.cells), cursor ? cursor->row : -1, cursor ? cursor->col : -1, FieldText(f.cells, 0)};
    if (run.frames.empty() || run.frames.back().cells != f.cells || !(run.frames.back().state == f.state) ||
        run.frames.back().programFont != f.programFont)
      run.frames.push_back(f);
    if (each) each(rt, run.frames);
  };
  Rig rig(plan);
  run.exitCode = RunBody(rig, FormBody);
  run.dos = DosFunctions(rig.interrupts);
  if (after) {
    after(dir.path());
    return run;
  }
  run.files = FilesIn(dir.path());
  return run;
}

std::vector<State> States(const FormRun& run) {
  std::vector<State> out;
  for (const Frame& f : run.frames)
    if (out.empty() || !(out.back() == f.state)) out.push_back(f.state);
  return out;
}

// ---- the answer file ----

struct SaveCase {
  const char* name;
  std::string keys;
  Files before, after;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class Save : public testing::TestWithParam<SaveCase> {};

TEST_P(Save, WritesTheAnswersAsTyped) {
  const SaveCase& c = GetParam();
  const FormRun run = RunForm(c.keys + "\npress Esc", c.before);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.files, c.after);
  // Create the temporary file, its lines, commit them to the disk, close, and only then the
  // rename over the answer file.
  EXPECT_EQ(run.dos, c.after.empty() ? "" : "3C 40*28 68 3E 56");
}

const std::string kTwentyThree = "ABCDEFGHIJKLMNOPQRSTUVW";

INSTANTIATE_TEST_SUITE_P(
    Keys, Save,
    testing::Values(
        SaveCase{"handleAB", "type AB", {}, {{"AB-APPLY.VTX", AnswerFile({{0, "AB"}})}}},
        SaveCase{"oneCharacter", "type A", {}, {}},
        SaveCase{"noHandle", "press Down\ntype XY", {}, {}},
        SaveCase{"twentyThirdIgnored", "type " + kTwentyThree, {},
                 {{"AB-APPLY.VTX", AnswerFile({{0, kTwentyThree.substr(0, 22)}})}}},
        SaveCase{"driveColon", "type C:x", {}, {{"C_-APPLY.VTX", AnswerFile({{0, "C:x"}})}}},
        SaveCase{"wildcards", "type *?", {}, {{"__-APPLY.VTX", AnswerFile({{0, "*?"}})}}},
        SaveCase{"backspaceOnEmptyAndFull",
                 "press Backspace\ntype ABC\npress Backspace\npress Backspace\npress Backspace\npress Backspace\ntype XY",
                 {}, {{"XY-APPLY.VTX", AnswerFile({{0, "XY"}})}}},
        SaveCase{"upWrapsDownWraps", "type AB\npress Up\ntype Z\npress Down\npress Down\ntype Q", {},
                 {{"AB-APPLY.VTX", AnswerFile({{0, "AB"}, {1, "Q"}, {27, "Z"}})}}},
        SaveCase{"enterOnTheLastField", "press Up\npress Enter\ntype AB", {}, {{"AB-APPLY.VTX", AnswerFile({{0, "AB"}})}}},
        SaveCase{"tickBoxHoldsOne",
                 "type AB\npress Enter\npress Enter\npress Enter\npress Enter\npress Enter\npress Enter\npress Enter\n"
                 "press Enter\npress Enter\npress Enter\ntype xy\npress Enter\ntype q\npress Backspace",
                 {}, {{"AB-APPLY.VTX", AnswerFile({{0, "AB"}, {10, "x"}})}}},
        SaveCase{"spacesKept", "type AB  c\npress Space\npress Down\ntype  x", {}, {{"AB-APPLY.VTX", AnswerFile({{0, "AB  c "}, {1, " x"}})}}},
        SaveCase{"overwrites", "type AB", {{"AB-APPLY.VTX", "an older and longer answer file\r\n"}},
                 {{"AB-APPLY.VTX", AnswerFile({{0, "AB"}})}}},
        SaveCase{"replacesOtherCaseWithTheCaseTyped", "type AB", {{"ab-apply.vtx", "older\r\n"}},
                 {{"AB-APPLY.VTX", AnswerFile({{0, "AB"}})}}},
        SaveCase{"leadingBlank", "press Space\ntype x", {}, {{"_x-APPLY.VTX", AnswerFile({{0, " x"}})}}},
        SaveCase{"twoBlanks", "press Space\npress Space", {}, {{"__-APPLY.VTX", AnswerFile({{0, "  "}})}}},
        SaveCase{"lowerCaseKept", "type ab", {}, {{"ab-APPLY.VTX", AnswerFile({{0, "ab"}})}}},
        // F10 is a key like any other until a save has failed
        SaveCase{"f10DoesNothingBeforeAFailedSave", "type AB\npress F10\ntype C", {},
                 {{"AB-APPLY.VTX", AnswerFile({{0, "ABC"}})}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Save, TheSecondSaveOverwritesTheFirst) {
  ScratchDir dir;
  for (const char* keys : {"type AB\npress Down\ntype first", "type AB\npress Down\ntype 2"}) {
    RunPlan plan;
    plan.script = std::string("wait 100ms\n") + keys + "\npress Esc\n";
    plan.directory = dir.path();
    Rig rig(plan);
    RunBody(rig, FormBody);
  }
  EXPECT_EQ(FilesIn(dir.path()), (Files{{"AB-APPLY.VTX", AnswerFile({{0, "AB"}, {1, "2"}})}}));
}

// ---- the editor on the screen ----

TEST(Editor, HighlightsTheFieldAwaitingAKeyAndPutsTheCursorAfterItsText) {
  const FormRun run = RunForm("type AB\npress Down\ntype X\npress Up\npress Up\npress Enter\npress Enter\npress Esc");
  // Field 0 is at row 7 from column 16, field 1 a row below, field 27 at row 21 from column 41.
  EXPECT_EQ(States(run), (std::vector<State>{
                             {0, 7, 16, ""},
                             {0, 7, 17, "A"},
                             {0, 7, 18, "AB"},
                             {1, 8, 16, "AB"},
                             {1, 8, 17, "AB"},
                             {0, 7, 18, "AB"},
                             {27, 21, 41, "AB"},
                             {0, 7, 18, "AB"},
                             {1, 8, 17, "AB"},
                         }));
}

// The form as drawn, awaiting the first key: rows 0-22 the image (field 0 highlighted), the
// cell after it character 0 in attribute 0 (the last 16-bit store's high byte), and the rest
// of rows 23 and 24 as the clear in colour 4 left them.
TEST(Editor, DrawsTheImageAndTheZeroCellAfterIt) {
  const FormRun run = RunForm("press Esc");
  const auto awaiting =
      std::find_if(run.frames.begin(), run.frames.end(), [](const Frame& f) { return f.state.field == 0; });
  ASSERT_NE(awaiting, run.frames.end());
  const pc::TextScreen& cells = awaiting->cells;
  for (int i = 0; i < 23 * 80; ++i) {
    ASSERT_EQ(cells[static_cast<size_t>(i)].ch, FormScreen[2 * i]) << "cell " << i;
    ASSERT_EQ(cells[static_cast<size_t>(i)].attr & ~0x10, FormScreen[2 * i + 1] & ~0x10) << "cell " << i;
  }
  EXPECT_EQ(cells[23 * 80].ch, 0);
  EXPECT_EQ(cells[23 * 80].attr, 0);
  for (int i = 23 * 80 + 1; i < 25 * 80; ++i) {
    ASSERT_EQ(cells[static_cast<size_t>(i)].ch, ' ') << "cell " << i;
    ASSERT_EQ(cells[static_cast<size_t>(i)].attr, 0x04) << "cell " << i;
  }
}

TEST(Editor, AFullFieldsBlankGoesIntoTheCellAfterIt) {
  const FormRun run = RunForm("type " + kTwentyThree + "\npress Esc");
  const Frame& last = run.frames.back();
  EXPECT_EQ(last.state, (State{0, 7, 38, kTwentyThree.substr(0, 22)}));
  EXPECT_EQ(last.cells[7 * 80 + 38].ch, ' ');
  EXPECT_EQ(last.cells[7 * 80 + 39].ch, FormScreen[2 * (7 * 80 + 39)]);  // the frame beyond is untouched
  EXPECT_EQ(last.cells[7 * 80 + 39].attr, FormScreen[2 * (7 * 80 + 39) + 1]);
}

TEST(Editor, ATickBoxNeverWritesItsClosingBracket) {
  // Field 10, the first tick box: row 18, column 17, its "]" at column 18.
  const FormRun run = RunForm(
      "press Up\npress Up\npress Up\npress Up\npress Up\npress Up\npress Up\npress Up\npress Up\npress Up\npress Up\n"
      "press Up\npress Up\npress Up\npress Up\npress Up\npress Up\npress Up\ntype x\npress Backspace\npress Backspace\npress Esc");
  std::vector<std::string> box;
  for (const Frame& f : run.frames) {
    const pc::Cell& bracket = f.cells[18 * 80 + 18];
    ASSERT_TRUE(bracket.ch == ']' && bracket.attr == 0x0B) << "frame " << (&f - run.frames.data());
    const uint8_t ch = f.cells[18 * 80 + 17].ch;
    const std::string shown(1, ch == 0 ? '_' : static_cast<char>(ch));
    if (f.state.field == 10 && (box.empty() || box.back() != shown)) box.push_back(shown);
  }
  EXPECT_EQ(box, (std::vector<std::string>{" ", "x", " "}));  // the move's redraw writes the blank first
}

TEST(Editor, F2ReloadsTheFontAndChangesNothingElse) {
  bool spoilt = false;
  const FormRun run = RunForm(
      "type AB\nwait 200ms\npress F2\nwait 200ms\npress Esc", {}, [&spoilt](pc::Runtime& m, const std::vector<Frame>& frames) {
        if (spoilt || frames.back().state.f0 != "AB") return;
        static const uint8_t kBlank[4096] = {};  // another font, loaded behind the program's back
        dos::Registers r;
        r.ax = 0x1100;
        r.bx = 0x1000;
        r.cx = 256;
        r.esBp = kBlank;
        m.videoBios().Call(r);
        spoilt = true;
      });
  ASSERT_TRUE(spoilt);
  std::vector<bool> fonts;
  const Frame* before = nullptr;
  for (const Frame& f : run.frames) {
    if (fonts.empty() || fonts.back() != f.programFont) fonts.push_back(f.programFont);
    if (f.state.f0 == "AB" && !before) before = &f;
  }
  EXPECT_EQ(fonts, (std::vector<bool>{true, false, true}));
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(run.frames.back().cells == before->cells);
  EXPECT_EQ(run.frames.back().state, before->state);
  EXPECT_EQ(run.files, (Files{{"AB-APPLY.VTX", AnswerFile({{0, "AB"}})}}));
}

// ---- saves that fail ----

const std::string kOldFile = "the earlier answers\r\n";

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// A read-only file of that name: the program's own user cannot replace it (as root too).
TEST(SaveFailure, SaysWhyBelowTheFormInItsColoursAndKeepsTheUserThere) {
  const std::string message = "■ cAN'T sAVE AB-APPLY.VTX: aCCESS dENIED - eSC tRY aGAIN, f10 lEAVE";
  const FormRun run = RunForm("type AB\npress Esc\nwait 200ms\npress Down\ntype X\npress F10",
                              {{"AB-APPLY.VTX", kOldFile}}, {},
                              [](const fs::path& dir) { MakeReadOnly(dir / "AB-APPLY.VTX"); });
  EXPECT_EQ(run.exitCode, 0);  // F10 returned
  EXPECT_EQ(run.files, (Files{{"AB-APPLY.VTX", kOldFile}}));
  const auto shown = std::find_if(run.frames.begin(), run.frames.end(),
                                  [&](const Frame& f) { return RowText(f.cells, 23) == message; });
  ASSERT_NE(shown, run.frames.end());
  EXPECT_EQ(shown->state, (State{0, 7, 18, "AB"}));  // the cursor back after the handle
  struct Look {
    int col;
    uint8_t ch, attr;
  };
  for (const Look& l : {Look{0, 0xFE, 0x0F}, Look{2, 'c', 0x03}, Look{13, 'A', 0x0B}, Look{25, ':', 0x03},
                        Look{27, 'a', 0x0B}, Look{41, '-', 0x03}, Look{43, 'e', 0x03}, Look{78, ' ', 0x03}}) {
    EXPECT_EQ(shown->cells[23 * 80 + l.col].ch, l.ch) << "column " << l.col;
    EXPECT_EQ(shown->cells[23 * 80 + l.col].attr, l.attr) << "column " << l.col;
  }
  EXPECT_EQ(shown->cells[23 * 80 + 79].attr, 0x04);  // as the clear left it
  EXPECT_EQ(RowText(run.frames.back().cells, 23), message);
  EXPECT_EQ(run.frames.back().state.field, 1);  // editing goes on after the message
}

// After a failed save the handle may be changed to change the name: Esc then saves under the new one.
TEST(SaveFailure, EscSavesUnderAHandleChangedMeanwhile) {
  const FormRun run = RunForm("type AB\npress Esc\nwait 200ms\npress Backspace\npress Backspace\ntype CD\npress Esc",
                              {{"AB-APPLY.VTX", kOldFile}}, {},
                              [](const fs::path& dir) { MakeReadOnly(dir / "AB-APPLY.VTX"); });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.files, (Files{{"AB-APPLY.VTX", kOldFile}, {"CD-APPLY.VTX", AnswerFile({{0, "CD"}})}}));
}

// An entry in the way of the temporary file: the message names it, so that the user can remove
// it; nothing is written through it or removed, and a FIFO is not waited on (the alarm turns a
// wait into a failure).
TEST(SaveFailure, ATemporaryFileInTheWayIsNamedAndLeftAsItWas) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& temporary, const fs::path& victim);
  };
  const Case cases[] = {
      {"directory", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }},
      {"read-only leftover",
       [](const fs::path& t, const fs::path&) {
         std::ofstream(t) << "left over";
         MakeReadOnly(t);
       }},
      {"link out of the directory",
       [](const fs::path& t, const fs::path& victim) { fs::create_symlink("../" + victim.filename().string(), t); }},
      {"FIFO", [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0644), 0); }},
  };
  const std::string message = "■ cAN'T sAVE AB-APPLY.$$$: aCCESS dENIED - eSC tRY aGAIN, f10 lEAVE";
  for (const Case& c : cases) {
    std::string victim, entries;
    ::alarm(30);
    const FormRun run = RunForm("type AB\npress Esc\nwait 200ms\npress F10", {}, {}, [&](const fs::path& dir) {
      victim = dir.string() + "_victim";
      std::ofstream(victim) << "outside";
      std::ofstream(dir / "AB-APPLY.VTX") << kOldFile;
      c.make(dir / "AB-APPLY.$$$", victim);
      entries = Entries(dir);
    }, [&](const fs::path& dir) { EXPECT_EQ(Entries(dir), entries) << c.what; });
    ::alarm(0);
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_TRUE(std::any_of(run.frames.begin(), run.frames.end(),
                            [&](const Frame& f) { return RowText(f.cells, 23) == message; }))
        << c.what << ": " << RowText(run.frames.back().cells, 23);
    EXPECT_EQ(ReadFile(victim), "outside") << c.what;
    fs::remove(victim);
  }
}

// Faults of real file systems, made in a child process: as root, the permission cases
// drop to an unprivileged user, since permission bits do not stop root.
constexpr uid_t kNobody = 65534;

struct Fault {
  const char* name;
  bool unprivileged;
  std::string (*make)(const fs::path& dir);  // as root, before the run: "" or why it cannot be made here
  void (*remove)(const fs::path& dir);       // during the run, as the program's user
  const char* reason;
  const char* leftover;                      // what stays beside the old file meanwhile, as Listing says it
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

void WriteOld(const fs::path& dir) {
  std::ofstream(dir / "AB-APPLY.VTX", std::ios::binary) << kOldFile;
  if (::getuid() == 0 && (::chown(dir.c_str(), kNobody, kNobody) != 0 ||
                          ::chown((dir / "AB-APPLY.VTX").c_str(), kNobody, kNobody) != 0))
    throw std::runtime_error("chown");
}

// A small tmpfs over dir in a mount namespace of this child's own, gone with it: "" or why
// it cannot be had here.
std::string OwnTmpfs(const fs::path& dir) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
    return std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
  return std::string();
}

const Fault kFaults[] = {
    {"readOnlyDirectory",
     true,
     [](const fs::path& dir) {
       WriteOld(dir);
       fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
       return std::string();
     },
     [](const fs::path& dir) { fs::permissions(dir, fs::perms::owner_all); },
     "aCCESS dENIED",
     ""},
    {"readOnlyFile",
     true,
     [](const fs::path& dir) {
       WriteOld(dir);
       MakeReadOnly(dir / "AB-APPLY.VTX");
       return std::string();
     },
     [](const fs::path& dir) { fs::permissions(dir / "AB-APPLY.VTX", fs::perms::owner_read | fs::perms::owner_write); },
     "aCCESS dENIED",
     ""},
    {"fileSizeLimit",
     false,
     [](const fs::path& dir) {
       WriteOld(dir);
       rlimit limit{};
       ::getrlimit(RLIMIT_FSIZE, &limit);
       limit.rlim_cur = 20;  // within the first lines
       ::setrlimit(RLIMIT_FSIZE, &limit);
       return std::string();
     },
     [](const fs::path&) {
       rlimit limit{};
       ::getrlimit(RLIMIT_FSIZE, &limit);
       limit.rlim_cur = limit.rlim_max;
       ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     "dISK fULL",
     ""},
    {"fullFileSystem",
     false,
     [](const fs::path& dir) {
       if (const std::string why = OwnTmpfs(dir); !why.empty()) return why;
       WriteOld(dir);
       std::ofstream filler(dir / "FILLER", std::ios::binary);
       for (int i = 0; i < 1 << 20 && filler.put('x'); ++i) filler.flush();
       return std::string();
     },
     [](const fs::path& dir) { fs::remove(dir / "FILLER"); },
     "dISK fULL",
     ""},
    // A temporary file left over by an earlier run on a disk that is now write-protected is
    // not what stops the save: the message names the answer file.
    {"writeProtectedDiskWithALeftover",
     false,
     [](const fs::path& dir) {
       if (const std::string why = OwnTmpfs(dir); !why.empty()) return why;
       WriteOld(dir);
       std::ofstream(dir / "AB-APPLY.$$$", std::ios::binary) << "stale";
       if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
         return std::string("cannot make the tmpfs read-only: ") + std::strerror(errno);
       return std::string();
     },
     [](const fs::path& dir) { ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr); },
     "dISK wRITE-pROTECTED",
     "AB-APPLY.$$$=stale;"},
};

// The answers typed into the form a visit, and the keys around them: the first visit's save
// fails and F10 leaves; the second's fails, the fault goes, Esc saves; then EXiT.
const char kFaultScript[] =
    "wait 4500ms\npress Right\npress Enter\nwait 2500ms\n"
    "type AB\npress Down\ntype X\npress Esc\nwait 500ms\npress F10\nwait 2500ms\n"
    "press Enter\nwait 2500ms\n"
    "type AB\npress Down\ntype Y\npress Esc\nwait 500ms\npress Esc\nwait 2500ms\n"
    "press Right\npress Enter\n";

std::string Listing(const fs::path& dir) {
  std::string out;
  for (const auto& [name, text] : FilesIn(dir)) {
    if (name == "FILLER") continue;
    out += name + "=";
    for (const char c : text) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    out += ";";
  }
  return out;
}

// What each frame of a run showed: menu, form, message, exit; at the messages the answers and
// the directory, and the second one takes the fault away.
class FaultWatch : public pc::Frontend {
 public:
  FaultWatch(const Fault& fault, const fs::path& dir) : fault_(fault), dir_(dir) {}
  void Present(const pc::Frame& frame) override {
    const pc::TextScreen cells = frame.Cells();
    const std::string row23 = RowText(cells, 23);
    std::string shows = ShowsImage(cells, ExitScreen, 15)   ? "exit"
                        : row23.starts_with("■ cAN'T")      ? "message"
                        : ShowsImage(cells, FormScreen, 7)  ? "form"
                        : ShowsImage(cells, MenuScreen, 21) ? "menu"
                                                            : "";
    if (shows.empty() || screens.ends_with(shows + " ")) return;
    screens += shows + " ";
    if (shows == "message") {
      const std::string n = std::to_string(++messages_);
      report["message" + n] = row23;
      report["answers" + n] = FieldText(cells, 0) + "," + FieldText(cells, 1);
      report["files" + n] = Listing(dir_);
      if (messages_ == 2) fault_.remove(dir_);
    }
    if (shows == "menu" && messages_ == 1) report["filesAfterF10"] = Listing(dir_);
  }
  std::map<std::string, std::string> report;
  std::string screens;

 private:
  const Fault& fault_;
  fs::path dir_;
  int messages_ = 0;
};

// In the child: the user nobody, with these groups besides its own; "" or a "skip" line.
std::string BecomeNobody(const std::vector<gid_t>& groups) {
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
    return std::string("skip cannot become an unprivileged user: ") + std::strerror(errno) + "\n";
  return std::string();
}

// In the child: the program as the executable runs it, headless in dir with the key script
// (the screen it leaves goes nowhere); an "exit" line with its exit code, or an "error" line.
std::string RunApplyIn(const fs::path& dir, const std::string& script, pc::Frontend* watch = nullptr) {
  if (::chdir(dir.c_str()) != 0) return std::string("error chdir: ") + std::strerror(errno) + "\n";
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  std::vector<std::string> args = {"apply", "--frontend", "headless", "--script", script, "--max-seconds", "60"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return "exit " + std::to_string(pc::RunLauncher(static_cast<int>(argv.size()), argv.data(), kProgram, watch)) + "\n";
}

// In the child: the run with the fault, with SIGXFSZ as a shell leaves it; what the run
// showed, one "key value" a line.
std::string RunWithFault(const Fault& fault, const fs::path& dir) {
  std::signal(SIGXFSZ, SIG_DFL);
  const std::string script = dir.string() + ".keys";  // beside the directory, made before the fault
  std::ofstream(script) << kFaultScript;
  const std::string why = fault.make(dir);
  if (!why.empty()) return "skip " + why + "\n";
  if (fault.unprivileged && ::getuid() == 0) {
    if (const std::string refused = BecomeNobody({}); !refused.empty()) return refused;
  }
  FaultWatch watch(fault, dir);
  std::string out = RunApplyIn(dir, script, &watch);
  watch.report["screens"] = watch.screens;
  watch.report["files"] = Listing(dir);
  for (const auto& [k, v] : watch.report) out += k + " " + v + "\n";
  return out;
}

// Runs body in a child process (which may change its user, mounts and limits) and reads back
// what it reported, one "key value" a line.
std::map<std::string, std::string> RunInChild(const std::function<std::string()>& body) {
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("error ") + e.what() + "\n";
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(pipe[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::map<std::string, std::string> report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  if (WIFSIGNALED(status)) report["error"] = "the child was ended by signal " + std::to_string(WTERMSIG(status));
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report["error"] = "the child ended with status " + std::to_string(status);
  return report;
}

class RealFault : public testing::TestWithParam<Fault> {};

TEST_P(RealFault, KeepsTheOldFileAndTheAnswersUntilEscSavesOrF10Leaves) {
  const Fault& fault = GetParam();
  ScratchDir dir;
  auto report = RunInChild([&] { return RunWithFault(fault, dir.path()); });
  fs::remove(dir.path().string() + ".keys");
  if (report.count("skip")) GTEST_SKIP() << report["skip"];
  ASSERT_EQ(report.count("error"), 0u) << report["error"];
  const std::string message = std::string("■ cAN'T sAVE AB-APPLY.VTX: ") + fault.reason + " - eSC tRY aGAIN, f10 lEAVE";
  const std::string old = fault.leftover + std::string("AB-APPLY.VTX=the earlier answers\\r\\n;");
  EXPECT_EQ(report["screens"], "menu form message menu form message menu exit ");
  EXPECT_EQ(report["message1"], message);
  EXPECT_EQ(report["answers1"], "AB,X");
  EXPECT_EQ(report["files1"], old);  // no temporary file of this save beside it
  EXPECT_EQ(report["filesAfterF10"], old);
  EXPECT_EQ(report["message2"], message);
  EXPECT_EQ(report["answers2"], "AB,Y");
  EXPECT_EQ(report["files2"], old);
  EXPECT_EQ(report["files"], "AB-APPLY.VTX=AB\\r\\nY\\r\\n" + [] {
    std::string rest;
    for (int i = 0; i < 26; ++i) rest += "\\r\\n";
    return rest;
  }() + ";");
  EXPECT_EQ(report["exit"], "0");  // Right and Enter on the menu chose EXiT
}

INSTANTIATE_TEST_SUITE_P(Faults, RealFault, testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- what a replaced answer file keeps ----

// An earlier answer file's permission bits, and its owner and group as far as the program's
// user may give them, go to the file that replaces it; a new file gets the umask's.
constexpr gid_t kUsers = 100;  // a group nobody is made a member of, besides its own

struct Kept {
  const char* name;
  bool unprivileged;    // the program runs as nobody, in a directory of nobody's
  mode_t umask;
  const char* oldName;  // nullptr: no earlier file
  mode_t oldMode;
  uid_t oldUid;
  gid_t oldGid;
  const char* mode;  // the answer file's after the save, with its owner and group: "AB-APPLY.VTX 600 65534:65534"
};

void PrintTo(const Kept& k, std::ostream* os) { *os << k.name; }

const Kept kKept[] = {
    {"aPrivateFileOfAnotherUser", false, 022, "AB-APPLY.VTX", 0600, kNobody, kNobody, "AB-APPLY.VTX 600 65534:65534"},
    // nobody may not give the file root's ownership, but may keep its group, being in it
    {"aGroupFileOfRoots", true, 022, "AB-APPLY.VTX", 0660, 0, kUsers, "AB-APPLY.VTX 660 65534:100"},
    {"underTheNameInAnotherCase", true, 022, "ab-apply.vtx", 0600, kNobody, kNobody, "AB-APPLY.VTX 600 65534:65534"},
    {"aNewFileTakesTheUmask", true, 027, nullptr, 0, 0, 0, "AB-APPLY.VTX 640 65534:65534"},
};

// In the child: the earlier file made as root, then the program (as nobody where asked) saves AB.
std::string SaveOverAs(const Kept& k, const fs::path& dir) {
  const std::string script = dir.string() + ".keys";
  std::ofstream(script) << "wait 4500ms\npress Right\npress Enter\nwait 2500ms\ntype AB\npress Esc\nwait 2500ms\n"
                           "press Right\npress Enter\n";
  if (k.unprivileged && ::getuid() != 0) return "skip the test needs root to run the program as nobody\n";
  if (k.unprivileged && ::chown(dir.c_str(), kNobody, kNobody) != 0) return "error chown\n";
  if (k.oldName) {
    const fs::path old = dir / k.oldName;
    std::ofstream(old, std::ios::binary) << kOldFile;
    if (::chown(old.c_str(), k.oldUid, k.oldGid) != 0 || ::chmod(old.c_str(), k.oldMode) != 0) return "error chown old\n";
  }
  ::umask(k.umask);
  if (k.unprivileged) {
    if (const std::string refused = BecomeNobody({kUsers}); !refused.empty()) return refused;
  }
  const std::string out = RunApplyIn(dir, script);
  std::string files;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    char line[128];
    std::snprintf(line, sizeof line, "%s %o %u:%u", e.path().filename().c_str(), st.st_mode & 07777,
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
    files += (files.empty() ? "" : ", ") + std::string(line);
  }
  return out + "files " + files + "\n";
}

class KeptOnSave : public testing::TestWithParam<Kept> {};

TEST_P(KeptOnSave, TheModeAndOwnerOfTheFileReplaced) {
  const Kept& k = GetParam();
  ScratchDir dir;
  auto report = RunInChild([&] { return SaveOverAs(k, dir.path()); });
  fs::remove(dir.path().string() + ".keys");
  if (report.count("skip")) GTEST_SKIP() << report["skip"];
  ASSERT_EQ(report.count("error"), 0u) << report["error"];
  EXPECT_EQ(report["exit"], "0");
  EXPECT_EQ(report["files"], k.mode);
}

INSTANTIATE_TEST_SUITE_P(Saves, KeptOnSave, testing::ValuesIn(kKept),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace applytest
