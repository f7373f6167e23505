// Whole runs of apply: title and probe, fades and palette edits, the menu keys, the exit
// state, and the ways a run can end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "apply/flow.h"
#include "apply/resources/resources.h"
#include "pc/rom_font.h"
#include "pc/frontend.h"
#include "pc/vga.h"
#include "tests/apply/harness.h"

namespace applytest {
namespace {

RunPlan Script(std::string text, std::optional<double> endAfter = std::nullopt) {
  RunPlan plan;
  plan.script = std::move(text);
  plan.endAfterSeconds = endAfter;
  return plan;
}

std::string Line(const Snapshot& s, int row) {
  const std::string text = s.Text();
  size_t begin = 0;
  for (int r = 0; r < row; ++r) begin = text.find('\n', begin) + 1;
  std::string line = text.substr(begin, text.find('\n', begin) - begin);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool AnyScreenHasLine(const Rig& rig, int row, const std::string& line) {
  return std::any_of(rig.screens.begin(), rig.screens.end(), [&](const Snapshot& s) { return Line(s, row) == line; });
}

bool AnyScreenContains(const Rig& rig, const std::string& text) {
  return std::any_of(rig.screens.begin(), rig.screens.end(),
                     [&](const Snapshot& s) { return s.Text().find(text) != std::string::npos; });
}

bool KeyOnWritten(const Rig& rig) {
  return std::any_of(rig.opl.begin(), rig.opl.end(),
                     [](const OplWrite& w) { return w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20) != 0; });
}

// The menu items on row 21: their first column and text.
struct Item {
  int col;
  std::string_view text;
};
constexpr Item kItems[3] = {{3, "    iNFORMATiON    "}, {31, "       APPLY       "}, {58, "       EXiT       "}};

// 0 when the screen is no menu with exactly one item highlighted (15 on 4) and the others
// in their unselected look (2 on 0); else the highlighted item.
int Highlighted(const Snapshot& s) {
  if (!ShowsImage(s.cells, MenuScreen, 21)) return 0;
  int lit = 0;
  for (int k = 0; k < 3; ++k) {
    const Item& item = kItems[k];
    const uint8_t first = s.At(21, item.col).attr;
    if (first != 0x4F && first != 0x02) return 0;
    for (size_t i = 0; i < item.text.size(); ++i) {
      const pc::Cell& c = s.At(21, item.col + static_cast<int>(i));
      if (c.attr != first || c.ch != static_cast<uint8_t>(item.text[i])) return 0;
    }
    if (first == 0x4F) {
      if (lit != 0) return 0;
      lit = k + 1;
    }
  }
  return lit;
}

// The highlighted item over the run, one entry for each time the menu showed it.
std::vector<int> Highlights(const Rig& rig) {
  std::vector<int> states;
  for (const Snapshot& s : rig.screens) {
    const int h = Highlighted(s);
    if (states.empty() || states.back() != h) states.push_back(h);
  }
  std::erase(states, 0);
  return states;
}

enum class Screen { kBlank, kTitle, kMenu, kForm, kViewer, kExit, kOther };

Screen Classify(const Snapshot& s) {
  if (ShowsImage(s.cells, ExitScreen, 15)) return Screen::kExit;
  if (ShowsImage(s.cells, FormScreen, 7)) return Screen::kForm;  // the rows above the fields the editor writes
  if (ShowsImage(s.cells, MenuScreen, 21)) return Screen::kMenu;
  bool viewer = true;
  for (int i = 0; i < 24 * pc::kTextCols && viewer; ++i) {
    const pc::Cell& c = s.cells[static_cast<size_t>(pc::kTextCols + i)];
    viewer = c.ch == InfoText[2 * i] && c.attr == InfoText[2 * i + 1];
  }
  if (viewer) return Screen::kViewer;
  if (Line(s, 1) == "■ VORTAXiS CREW APPLY 2.0") return Screen::kTitle;
  const bool blank = std::all_of(s.cells.begin(), s.cells.end(), [](const pc::Cell& c) { return c.ch == ' ' || c.ch == 0; });
  return blank ? Screen::kBlank : Screen::kOther;
}

// The screens the run showed, in order, blanks and repeats left out.
std::vector<Screen> ScreensShown(const Rig& rig) {
  std::vector<Screen> out;
  for (const Snapshot& s : rig.screens) {
    const Screen c = Classify(s);
    if (c != Screen::kBlank && (out.empty() || out.back() != c)) out.push_back(c);
  }
  return out;
}

const Palette kMenuPalette = WithEntry(WithEntry(DefaultDac(), 4, 25, 15, 35), 2, 35, 45, 45);
const Palette kFormPalette = WithEntry(kMenuPalette, 1, 8, 8, 8);
const Palette kViewerPalette = WithEntry(kMenuPalette, 1, 8, 4, 15);
const Palette kBlack{};

// Expects the chip silenced as the player's stop leaves it: the last writes put 0 into every
// register 20h..DFh, and the chip holds 0 there.
void ExpectChipSilenced(Rig& rig) {
  if (!rig.opl.empty()) {
    std::vector<bool> zeroed(256, false);
    for (auto w = rig.opl.rbegin(); w != rig.opl.rend() && w->value == 0 && w->reg >= 0x20 && w->reg <= 0xDF; ++w)
      zeroed[w->reg] = true;
    for (int reg = 0x20; reg <= 0xDF; ++reg) EXPECT_TRUE(zeroed[static_cast<size_t>(reg)]) << "register " << reg;
  }
  for (int reg = 0x20; reg <= 0xDF; ++reg) EXPECT_EQ(rig.machine().opl().Register(static_cast<uint8_t>(reg)), 0) << reg;
}

// INT 1Ch holds again what a freshly started machine has there: the player's hook is gone.
void ExpectTimerHookRemoved(Rig& rig) {
  dos::Registers r;
  r.ax = 0x351C;
  rig.runtime().Interrupt(0x21, r);
  pc::NullFrontend none;
  pc::Machine freshMachine({}, none);
  pc::Runtime fresh(freshMachine);
  dos::Registers f;
  f.ax = 0x351C;
  fresh.Interrupt(0x21, f);
  EXPECT_EQ(r.vector, f.vector);
}

// Mode 3 as a mode set leaves it: registers, ROM font and default palette.
void ExpectMode3(Rig& rig, bool afterExitSequence) {
  const pc::Vga fresh;
  const pc::Vga& vga = rig.machine().vga();
  EXPECT_EQ(rig.runtime().videoBios().Mode(), 3);
  for (int i = 0; i <= 0x18; ++i) {
    if (i == 0x0E || i == 0x0F) continue;  // the cursor's place
    uint8_t want = fresh.Crtc(i);
    if (afterExitSequence && i == 0x09) want &= ~0x40;  // line compare 511 has bit 9 clear
    EXPECT_EQ(vga.Crtc(i), want) << "CRTC " << i;
  }
  for (int i = 0; i < 0x15; ++i) EXPECT_EQ(vga.AttributeReg(i), fresh.AttributeReg(i)) << "attribute " << i;
  bool romFont = true;
  for (int g = 0; g < 256 && romFont; ++g)
    romFont = std::equal(pc::kRomFont8x16 + 16 * g, pc::kRomFont8x16 + 16 * g + 16, vga.FontPlane() + 32 * g);
  EXPECT_TRUE(romFont);
  for (int i = 0; i < 256; ++i) {
    const pc::Rgb c = vga.Dac(i), f = fresh.Dac(i);
    EXPECT_TRUE(c.r == f.r && c.g == f.g && c.b == f.b) << "DAC entry " << i;
  }
}

// ---- title and probe ----

struct ProbeCase {
  const char* name;
  std::optional<uint16_t> card;
  std::string line;
  std::map<uint16_t, int> resets;  // base -> reset tries
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, ShowsTheResultAndStartsTheMusic) {
  const ProbeCase& c = GetParam();
  RunPlan plan = Script("", 3.5);
  plan.soundBlasterPort = c.card;
  Rig rig(plan);
  rig.Start(kProgram);
  EXPECT_TRUE(AnyScreenHasLine(rig, 1, "■ VORTAXiS CREW APPLY 2.0"));
  EXPECT_TRUE(AnyScreenHasLine(rig, 3, "■ Detecting sound cards ..."));
  EXPECT_TRUE(AnyScreenHasLine(rig, 4, c.line));

  std::map<uint16_t, int> resets;
  for (size_t i = 0; i < rig.writes.size(); ++i) {
    const PortWrite& w = rig.writes[i];
    if (w.port < 0x200 || w.port >= 0x280 || (w.port & 0xF) != 6 || w.value != 1) continue;
    ++resets[static_cast<uint16_t>(w.port - 6)];
    ASSERT_LT(i + 1, rig.writes.size());
    const PortWrite& next = rig.writes[i + 1];
    EXPECT_TRUE(next.port == w.port && next.value == 0 && next.ns - w.ns == pc::Machine::kPortNs)
        << "reset of " << w.port << " not ended by the very next access";
  }
  EXPECT_EQ(resets, c.resets);
  EXPECT_TRUE(KeyOnWritten(rig));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Probe,
    ::testing::Values(ProbeCase{"at220", 0x220, "■ SoundBlaster detected at port :544", {{0x210, 10}, {0x220, 1}}},
                      ProbeCase{"at240", 0x240, "■ SoundBlaster detected at port :576",
                                {{0x210, 10}, {0x220, 10}, {0x230, 10}, {0x240, 1}}},
                      ProbeCase{"none", std::nullopt, "■ Running in ultra-high-quality no sound",
                                {{0x210, 10}, {0x220, 10}, {0x230, 10}, {0x240, 10}, {0x250, 10}, {0x260, 10}}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the credit line ----

struct CreditCase {
  const char* name;
  std::vector<std::string> args;
  bool shown;
};

class Credit : public ::testing::TestWithParam<CreditCase> {};

TEST_P(Credit, OnlyForALastSlashHash) {
  RunPlan plan = Script("", 0.3);
  plan.args = GetParam().args;
  Rig rig(plan);
  rig.Start(kProgram);
  EXPECT_EQ(AnyScreenContains(rig, std::string("AdPlug ") + ADPLUG_VERSION_TEXT), GetParam().shown);
  EXPECT_EQ(AnyScreenContains(rig, "AdPlug"), GetParam().shown);
  if (GetParam().shown) {  // the whole line on the top row, none of it wrapped onto the next
    const bool oneRow = std::any_of(rig.screens.begin(), rig.screens.end(), [](const Snapshot& s) {
      const std::string top = Line(s, 0);
      return top.starts_with("■ ") && top.find("AdPlug") != std::string::npos &&
             top.find("libbinio") != std::string::npos && Line(s, 1).empty();
    });
    EXPECT_TRUE(oneRow);
  }
}

INSTANTIATE_TEST_SUITE_P(Args, Credit,
                         ::testing::Values(CreditCase{"slashHash", {"APPLY.EXE", "/#"}, true},
                                           CreditCase{"none", {"APPLY.EXE"}, false},
                                           CreditCase{"notLast", {"APPLY.EXE", "/#", "x"}, false},
                                           CreditCase{"other", {"APPLY.EXE", "/?"}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- one whole run: menu, APPLY, Esc, EXiT ----

class FullRun : public ::testing::Test {
 protected:
  static Rig& TheRun() {
    static Rig* rig = [] {
      auto* r = new Rig(Script(
          "wait 4500ms\npress Right\npress Enter\nwait 2500ms\npress Esc\nwait 2500ms\npress Right\npress Enter\n"));
      r->Start(kProgram);
      return r;
    }();
    return *rig;
  }
};

TEST_F(FullRun, FadesFrameEveryScreen) {
  Rig& rig = TheRun();
  const std::vector<Segment> segments = SplitFades(rig.palettes);
  // Start-up fade-out, the start-up palette back, the title's fade-out, then in and out
  // around the menu, the form and the menu again, the black of the fresh mode, the exit screen.
  ASSERT_EQ(KindsOf(segments), "O1OIOIOIO1I");
  const Palette targets[] = {DefaultDac(),  DefaultDac(),  DefaultDac(),  kMenuPalette,
                             kFormPalette,  kFormPalette,  kFormPalette,  kFormPalette,
                             kFormPalette,  kBlack,        DefaultDac()};
  for (size_t i = 0; i < segments.size(); ++i) EXPECT_TRUE(segments[i].target == targets[i]) << "segment " << i;

  // Nothing on the screen changes while a fade runs.
  for (const Segment& s : segments) {
    if (s.kind == Segment::kSingle) continue;
    for (size_t k = s.first; k < s.first + 33; ++k)
      EXPECT_EQ(rig.palettes[k].textHash, rig.palettes[s.first].textHash) << "write " << k;
  }
}

TEST_F(FullRun, EachScreenFirstShowsWhileTheDacIsBlack) {
  Rig& rig = TheRun();
  EXPECT_EQ(ScreensShown(rig),
            (std::vector<Screen>{Screen::kTitle, Screen::kMenu, Screen::kForm, Screen::kMenu, Screen::kExit}));
  Screen previous = Screen::kBlank;
  for (const Snapshot& s : rig.screens) {
    const Screen c = Classify(s);
    if (c != previous && (c == Screen::kMenu || c == Screen::kForm || c == Screen::kExit)) {
      EXPECT_TRUE(s.dacBlack) << "screen " << static_cast<int>(c) << " at " << s.ns;
    }
    previous = c;
  }
}

TEST_F(FullRun, EndsInTheClosingScreen) {
  Rig& rig = TheRun();
  EXPECT_EQ(rig.exitCode, 0);
  EXPECT_TRUE(rig.Ended() == pc::EndReason::kReturned || rig.Ended() == pc::EndReason::kHalted);
  ExpectMode3(rig, true);

  // The default palette of a mode set: the EGA colours in entries 0..63, black above.
  struct Entry { int entry, r, g, b; };
  for (const Entry& e : {Entry{0, 0, 0, 0}, Entry{1, 0, 0, 42}, Entry{6, 42, 42, 0}, Entry{7, 42, 42, 42},
                         Entry{0x14, 42, 21, 0}, Entry{0x38, 21, 21, 21}, Entry{0x3E, 63, 63, 21},
                         Entry{0x3F, 63, 63, 63}, Entry{0x40, 0, 0, 0}}) {
    const pc::Rgb c = rig.machine().vga().Dac(e.entry);
    EXPECT_TRUE(c.r == e.r && c.g == e.g && c.b == e.b) << "entry " << e.entry;
  }
  EXPECT_TRUE(DefaultDac() == [&] {
    Palette now;
    for (int i = 0; i < 256; ++i) {
      const pc::Rgb c = rig.machine().vga().Dac(i);
      now[static_cast<size_t>(3 * i)] = c.r;
      now[static_cast<size_t>(3 * i + 1)] = c.g;
      now[static_cast<size_t>(3 * i + 2)] = c.b;
    }
    return now;
  }()) << "every entry as a fresh mode 3 has it";

  const uint8_t* mem = rig.machine().vga().TextMemory();
  EXPECT_TRUE(std::equal(ExitScreen, ExitScreen + 2400, mem));
  for (int i = 2400; i < 4000; i += 2) {
    ASSERT_EQ(mem[i], ' ') << "offset " << i;
    ASSERT_EQ(mem[i + 1], 0x07) << "offset " << i;
  }

  const pc::Vga& vga = rig.machine().vga();
  EXPECT_EQ(rig.runtime().videoBios().CursorRow(), 15);
  EXPECT_EQ(rig.runtime().videoBios().CursorColumn(), 0);
  EXPECT_EQ(vga.CursorLocation(), 15 * 80);
  EXPECT_FALSE(vga.CursorOff());
  EXPECT_EQ(vga.CursorStart(), 0x0D);
  EXPECT_EQ(vga.CursorEnd(), 0x0E);
  EXPECT_EQ(vga.StartAddress(), 0);
  EXPECT_EQ(vga.LineCompare(), 511);
  EXPECT_EQ(vga.Crtc(0x08), 0);
  ExpectChipSilenced(rig);
  ExpectTimerHookRemoved(rig);
}

TEST_F(FullRun, MusicFadesWithTheScreenAndStopsLast) {
  Rig& rig = TheRun();
  const std::vector<Segment> segments = SplitFades(rig.palettes);
  ASSERT_EQ(segments.size(), 11u);
  const double fade = static_cast<double>(rig.palettes[segments[8].first].ns) / 1e9;
  const auto rms = [&](double from, double to) {
    double sum = 0;
    const auto a = static_cast<size_t>(from * Rig::kSampleRate), b = static_cast<size_t>(to * Rig::kSampleRate);
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(rig.audio[i]) * rig.audio[i];
    return std::sqrt(sum / static_cast<double>(b - a));
  };
  ASSERT_GT(rig.audio.size(), static_cast<size_t>((fade + 2.5) * Rig::kSampleRate));
  EXPECT_GT(rms(fade - 1.0, fade), 4 * rms(fade + 2.0, fade + 2.5));

  // The chip is silenced after the closing screen has faded in.
  size_t stop = rig.opl.size();
  while (stop > 0 && rig.opl[stop - 1].value == 0 && rig.opl[stop - 1].reg >= 0x20) --stop;
  ASSERT_LT(stop, rig.opl.size());
  EXPECT_GT(rig.opl[stop].ns, rig.palettes.back().ns);
}

// ---- the menu keys ----

enum class Visit { kNone, kForm, kViewer };

struct MenuCase {
  const char* name;
  std::string keys;
  std::vector<int> highlights;
  Visit visit = Visit::kNone;
  bool exits = false;  // the keys end the program through EXiT
};

class MenuKeys : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuKeys, MoveTheHighlight) {
  const MenuCase& c = GetParam();
  Rig rig(Script("wait 4500ms\n" + c.keys + "\nwait 300ms\n", c.exits ? std::nullopt : std::optional<double>(0)));
  rig.Start(kProgram);
  EXPECT_EQ(Highlights(rig), c.highlights);
  const std::vector<Screen> shown = ScreensShown(rig);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), Screen::kForm), c.visit == Visit::kForm ? 1 : 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), Screen::kViewer), c.visit == Visit::kViewer ? 1 : 0);
  if (c.exits) {
    EXPECT_EQ(rig.exitCode, 0);
    EXPECT_EQ(shown.back(), Screen::kExit);
  } else {
    EXPECT_EQ(rig.Ended(), pc::EndReason::kRequested);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeys,
    ::testing::Values(
        MenuCase{"rightWraps", "press Right\npress Right\npress Right", {1, 2, 3, 1}},
        MenuCase{"leftWraps", "press Left\npress Left\npress Left", {1, 3, 2, 1}},
        MenuCase{"upperMAndK", "type M\ntype M\ntype K\ntype K\ntype K", {1, 2, 3, 2, 1, 3}},
        MenuCase{"otherKeysIgnored", "type mk3 \npress Up\npress Down\npress Home\npress Tab", {1}},
        MenuCase{"escChoosesExit", "press Right\npress Esc", {1, 2, 3}, Visit::kNone, true},
        MenuCase{"enterOnExit", "press Left\npress Enter", {1, 3}, Visit::kNone, true},
        MenuCase{"applyAndBack", "press Right\npress Enter\nwait 2500ms\npress Esc\nwait 2500ms", {1, 2, 2},
                 Visit::kForm},
        MenuCase{"informationAndBack", "press Enter\nwait 3500ms\npress Esc\nwait 3s\npress Right", {1, 1, 2},
                 Visit::kViewer}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ViewerVisit, ColoursTheStatusRowBeforeItFades) {
  Rig rig(Script("wait 4500ms\npress Enter\nwait 3500ms\npress Esc\nwait 3s\npress Esc\n"));
  rig.Start(kProgram);
  const std::vector<Segment> segments = SplitFades(rig.palettes);
  ASSERT_EQ(KindsOf(segments), "O1OIOIOIO1I");
  EXPECT_TRUE(segments[3].target == kMenuPalette);
  for (size_t i : {4, 5, 6, 7, 8}) EXPECT_TRUE(segments[i].target == kViewerPalette) << "segment " << i;
}

// ---- ending early ----

struct EndCase {
  const char* name;
  std::string script;
  std::optional<double> endAfter;
  pc::EndReason reason;
};

class EarlyEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(EarlyEnd, LeavesTheMachineAsTheExitSequenceDoes) {
  const EndCase& c = GetParam();
  Rig rig(Script(c.script, c.endAfter));
  rig.Start(kProgram);
  EXPECT_EQ(rig.Ended(), c.reason);
  EXPECT_EQ(rig.exitCode, pc::Runtime::kBreakExitCode);
  ExpectMode3(rig, false);
  ExpectChipSilenced(rig);
  ExpectTimerHookRemoved(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEnd,
    ::testing::Values(EndCase{"ctrlBreakAtTheMenu", "wait 4500ms\nctrlbreak\nwait 1s", std::nullopt, pc::EndReason::kCtrlBreak},
                      EndCase{"ctrlBreakInTheTitle", "wait 800ms\nctrlbreak\nwait 1s", std::nullopt,
                              pc::EndReason::kCtrlBreak},
                      EndCase{"windowClosedAtTheMenu", "wait 4500ms", 4.5, pc::EndReason::kRequested}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EarlyEnd, CtrlBreakOnceTheFormWasOpenIsAKeyLikeAnyOther) {
  Rig rig(Script("wait 4500ms\npress Right\npress Enter\nwait 2500ms\nctrlbreak\nwait 500ms\npress Esc\nwait 2500ms\n"
                 "ctrlbreak\nwait 500ms\npress Esc\n"));
  rig.Start(kProgram);
  EXPECT_EQ(rig.exitCode, 0);
  EXPECT_EQ(Highlights(rig), (std::vector<int>{1, 2, 2, 3}));
  EXPECT_EQ(ScreensShown(rig).back(), Screen::kExit);
}

// ---- the information text ----

int16_t renderedRows;
std::vector<uint8_t> video;

void RenderRealText() {
  renderedRows = RenderInfoText();
  video.assign(dos::VideoMemory(), dos::VideoMemory() + dos::kVideoSize);
}

void RenderOnePair() {
  static const uint8_t kOnePair[] = {0, 0, 0};
  uint8_t* mem = dos::VideoMemory();
  for (int i = 160; i < 170; ++i) mem[i] = 0xAA;
  renderedRows = RenderCellStream(kOnePair, sizeof kOnePair);
  video.assign(mem, mem + dos::kVideoSize);
}

TEST(RenderInfoText, CopiesTheRealTextBelowRowZero) {
  Rig rig;
  rig.Start(Program{nullptr, RenderRealText});
  EXPECT_EQ(renderedRows, 157);
  EXPECT_TRUE(std::equal(InfoText, InfoText + 25122, video.begin() + 160));
  EXPECT_EQ(video[25282], 0);
}

TEST(RenderInfoText, OnePairIsOneRow) {
  Rig rig;
  rig.Start(Program{nullptr, RenderOnePair});
  EXPECT_EQ(renderedRows, 1);
  EXPECT_EQ(video[160], 0);
  EXPECT_EQ(video[161], 0);
  EXPECT_EQ(video[162], 0);     // the store's high byte
  EXPECT_EQ(video[163], 0xAA);  // untouched past it
}

}  // namespace
}  // namespace applytest
