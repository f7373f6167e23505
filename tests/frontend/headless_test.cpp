#include <filesystem>
#include <png.h>

#include <cstring>
#include <sstream>
#include <thread>
#include <sys/stat.h>

#include "pc/clock.h"
#include "run_helpers.h"

namespace frontend_test {
namespace {

using demo::record;
constexpr uint64_t kMs = 1'000'000;

class Headless : public Scratch {};

// A PNG's pixels as 8-bit RGB triples (empty when it cannot be read).
std::vector<uint8_t> ReadPng(const std::string& path, png_uint_32& width, png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  width = image.width;
  height = image.height;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST_F(Headless, ScriptKeysReachTheProgramAsMakeAndBreakBytes) {
  const std::string script = WriteFile("keys.txt",
                                       "# cursor key, letter, upper case\n"
                                       "wait 100ms\n"
                                       "press Right\n"
                                       "type aB\n"
                                       "press F1\n"
                                       "type q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(record.exitRan);

  std::vector<uint8_t> bytes;
  for (const auto& [ns, b] : record.portBytes) bytes.push_back(b);
  const std::vector<uint8_t> expected = {0xE0, 0x4D, 0xE0, 0xCD,               // Right, with its prefix
                                         0x1E, 0x9E,                           // a
                                         0x2A, 0x30, 0xB0, 0xAA,               // Shift+b
                                         0x3B, 0xBB,                           // F1
                                         0x10, 0x90};                          // q
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(record.keyCodes, (std::vector<int>{0, 77, 'a', 'B', 0, 59, 'q'}));

  // Right goes down after the first wait and stays down about 60 ms.
  ASSERT_GE(record.portBytes.size(), 4u);
  const uint64_t down = record.portBytes[1].first, up = record.portBytes[3].first;
  EXPECT_GE(down, 100 * kMs);
  EXPECT_LT(down, 120 * kMs);
  EXPECT_GE(up - down, 55 * kMs);
  EXPECT_LE(up - down, 75 * kMs);
}

TEST_F(Headless, HeldKeyRepeatsAtTheTypematicRate) {
  const std::string script = WriteFile("hold.txt", "hold Down 1s\ntype q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script});
  ASSERT_EQ(r.code, 0) << r.err;
  // Make at 0, repeats from 500 ms every 91.7 ms while held: 500, 592, 683, 775, 867, 959.
  std::vector<int> expected;
  for (int i = 0; i < 7; ++i) expected.insert(expected.end(), {0, 80});
  expected.push_back('q');
  EXPECT_EQ(record.keyCodes, expected);
  EXPECT_EQ(record.portBytes.back().second, 0x90);
}

TEST_F(Headless, ShotAndTextCaptureTheScreen) {
  const std::string script = WriteFile("cap.txt", "wait 50ms\nshot " + Path("s.png") + "\ntext " +
                                                      Path("s.txt") + "\ntype q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script});
  ASSERT_EQ(r.code, 0) << r.err;

  png_uint_32 width = 0, height = 0;
  const std::vector<uint8_t> rgb = ReadPng(Path("s.png"), width, height);
  ASSERT_FALSE(rgb.empty());
  EXPECT_EQ(width, 720u);
  EXPECT_EQ(height, 400u);
  // The screen was cleared to blue: the bottom-right pixel shows the background.
  const size_t last = rgb.size() - 3;
  EXPECT_EQ((std::vector<uint8_t>{rgb[last], rgb[last + 1], rgb[last + 2]}), (std::vector<uint8_t>{0, 0, 170}));

  const std::string text = ReadFile(Path("s.txt"));
  std::string expected = "\u25A0 demo \u263A\u2302\u2591" + std::string(70, ' ') + "\n";
  expected += std::string(80, ' ') + "\n";
  expected += "third" + std::string(75, ' ') + "\n";
  for (int row = 3; row < 25; ++row) expected += std::string(80, ' ') + "\n";
  EXPECT_EQ(text, expected);
}

// Moves the start address one row on at every retrace, half a row scrolled by the preset
// row scan; video row r starts with a full block when r is odd, a blank when it is even.
void ScrollEveryFrame() {
  uint8_t* mem = dos::VideoMemory();
  for (int r = 0; r < 100; ++r) {
    mem[r * 160] = r % 2 ? 0xDB : ' ';
    mem[r * 160 + 1] = 0x0F;
  }
  dos::OutPortW(0x3D4, 0x0808);
  for (uint16_t start = 0;; start = static_cast<uint16_t>((start + 80) % 4000)) {
    while (dos::InPortB(0x3DA) & 0x08) {
    }
    while (!(dos::InPortB(0x3DA) & 0x08)) {
    }
    dos::OutPortW(0x3D4, static_cast<uint16_t>(start >> 8 << 8 | 0x0C));
    dos::OutPortW(0x3D4, static_cast<uint16_t>((start & 0xFF) << 8 | 0x0D));
  }
}

TEST_F(Headless, ShotAndTextOfOneFrameAgreeWhileTheScreenScrolls) {
  // A headless run is a pure function of its script: two runs capture the same frames.
  for (const char* name : {"shot", "text"}) {
    const std::string kind = name;
    std::string script;
    const std::string ext = kind == "shot" ? ".png" : ".txt";
    for (int i = 0; i < 3; ++i) script += "wait 50ms\n" + kind + " " + Path(std::to_string(i) + kind + ext) + "\n";
    const RunResult r = Launch({"--frontend", "headless", "--script", WriteFile("s.txt", script), "--max-seconds", "0.2"},
                               Program{nullptr, ScrollEveryFrame});
    ASSERT_EQ(r.code, 255) << r.err;
  }
  for (int i = 0; i < 3; ++i) {
    png_uint_32 width = 0, height = 0;
    const std::vector<uint8_t> rgb = ReadPng(Path(std::to_string(i) + "shot.png"), width, height);
    ASSERT_EQ(rgb.size(), 720u * 400u * 3);
    std::istringstream text(ReadFile(Path(std::to_string(i) + "text.txt")));
    std::string line;
    for (int row = 0; row < 25 && std::getline(text, line); ++row) {
      // The first scan line of the text row, left dot of the first cell.
      const bool lit = rgb[static_cast<size_t>(row * 16 * 720) * 3] != 0;
      EXPECT_EQ(lit, line.starts_with("\u2588")) << "capture " << i << " row " << row;
    }
  }
}

TEST_F(Headless, CapturesAfterTheEndShowTheScreenTheProgramLeft) {
  const std::string script = WriteFile("late.txt", "type q\nwait 1s\nshot " + Path("end.png") + "\ntext " +
                                                       Path("end.txt") + "\npress Esc\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Path("end.png")));
  EXPECT_TRUE(ReadFile(Path("end.txt")).starts_with("\u25A0 demo \u263A"));
  EXPECT_EQ(r.err, "demo: " + script + ":5: the program had ended; keys from here on were not sent\n");
}

TEST_F(Headless, WavHoldsTheRunsSoundForItsEmulatedLength) {
  const std::string script = WriteFile("w.txt", "wait 1s\ntype q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script, "--wav", Path("a.wav")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string wav = ReadFile(Path("a.wav"));
  ASSERT_GE(wav.size(), 44u);
  const auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, wav.data() + at, 4);
    return v;
  };
  const auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, wav.data() + at, 2);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1);  // PCM
  EXPECT_EQ(u16(22), 1);  // mono
  EXPECT_EQ(u32(24), 49716u);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), wav.size() - 44);

  const uint64_t samples = (wav.size() - 44) / 2;
  EXPECT_EQ(samples, pc::SamplesBy(record.endNs));
  EXPECT_GT(record.endNs, 1000 * kMs);
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    int16_t s;
    std::memcpy(&s, wav.data() + i, 2);
    peak = std::max(peak, std::abs(int{s}));
  }
  EXPECT_GT(peak, 1000);  // the note sounds
}

TEST_F(Headless, WavIntoAPipeStreamsWithOpenSizes) {
  const std::string fifo = Path("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string wav;
  std::thread reader([&] { wav = ReadFile(fifo); });
  const std::string script = WriteFile("w.txt", "wait 1s\ntype q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script, "--wav", fifo});
  reader.join();
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_GE(wav.size(), 44u);
  const auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, wav.data() + at, 4);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 0xFFFFFFFFu);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 0xFFFFFFFFu);
  EXPECT_EQ((wav.size() - 44) / 2, pc::SamplesBy(record.endNs));
}

TEST_F(Headless, WavThatCannotBeWrittenIsAClearError) {
  // Only the real device will do: as root a missing one would be created as a file in /dev.
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full device";
  const std::string script = WriteFile("w.txt", "wait 1s\ntype q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script, "--wav", "/dev/full"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "demo: cannot write the WAV file /dev/full: No space left on device\n");
  EXPECT_TRUE(record.exitRan);
}

TEST_F(Headless, MaxSecondsEndsAProgramThatNeverEndsThroughItsEndPathOnceTheScriptIsThrough) {
  struct Case {
    const char* script;  // nullptr: none
    uint64_t endMs;
  };
  const Case cases[] = {{nullptr, 2000}, {"wait 1s\n", 2000}, {"wait 3s\n", 3000}, {"press Up\nwait 2900ms\n", 3000}};
  for (const Case& c : cases) {
    demo::Reset();
    record.runForever = true;
    std::vector<std::string> args = {"--frontend", "headless", "--max-seconds", "2"};
    if (c.script) args.insert(args.end(), {"--script", WriteFile("s.txt", c.script)});
    const RunResult r = Launch(args);
    EXPECT_TRUE(record.exitRan);
    EXPECT_GE(record.endNs, c.endMs * kMs) << (c.script ? c.script : "no script");
    EXPECT_LT(record.endNs, (c.endMs + 50) * kMs) << (c.script ? c.script : "no script");
    EXPECT_NE(r.code, 0);  // ended from outside, not by itself
  }
}

TEST_F(Headless, FinalScreenStaysOnStandardOutput) {
  const std::string script = WriteFile("k.txt", "type q\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script});
  ASSERT_EQ(r.code, 0) << r.err;
  // Down to the row above the cursor (row 5); no colours when output is no terminal.
  EXPECT_EQ(r.out, "\u25A0 demo \u263A\u2302\u2591\n\nthird\n\n") << r.out;
}

TEST_F(Headless, CommandLineReachesTheMachine) {
  const std::string script = WriteFile("k.txt", "type q\n");
  struct Case {
    std::vector<std::string> args;
    bool card220, card240;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{}, true, false, {}},
      {{"--sound-blaster", "0x240"}, false, true, {}},
      {{"--sound-blaster=240", "X", "/#"}, false, true, {"X", "/#"}},
      {{"--sound-blaster", "none", "--", "--help"}, false, false, {"--help"}},
      {{"--", "-h", "-x", "/#"}, true, false, {"-h", "-x", "/#"}},
  };
  for (const Case& c : cases) {
    demo::Reset();
    std::vector<std::string> args = {"--frontend", "headless", "--script", script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Launch(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(record.card220, c.card220) << testing::PrintToString(c.args);
    EXPECT_EQ(record.card240, c.card240) << testing::PrintToString(c.args);
    EXPECT_EQ(record.words, c.words) << testing::PrintToString(c.args);
  }
}

TEST_F(Headless, BadCommandLinesAreClearErrorsAndTheProgramDoesNotStart) {
  const std::string bad = WriteFile("bad.txt", "wait 1s\n\npress Nope\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"--bogus"}, 2, "demo: unknown option --bogus (see --help)\n"},
      {{"--frontend", "tv"}, 2, "demo: --frontend: unknown frontend 'tv' (window, terminal or headless)\n"},
      {{"--script"}, 2, "demo: --script needs a value (see --help)\n"},
      {{"--sound-blaster", "0x22G"}, 2, "demo: --sound-blaster: '0x22G' is not a port (e.g. 0x220 or 220) or none\n"},
      {{"--max-seconds", "soon"}, 2, "demo: --max-seconds: 'soon' is not a number of seconds above 0\n"},
      {{"--aspect", "16:9"}, 2, "demo: --aspect: unknown aspect '16:9' (4:3 or 1:1)\n"},
      {{"--charset", "latin1"}, 2, "demo: --charset: unknown charset 'latin1' (cp437 or utf8)\n"},
      {{"--opl", "mame"}, 2, "demo: --opl: unknown chip emulation 'mame' (nuked or woody)\n"},
      {{"--help=yes"}, 2, "demo: --help takes no value\n"},
      {{"-x", "/#"}, 2, "demo: unknown option -x (see --help; program words that start with - go after --)\n"},
      {{"/#", "-help"}, 2, "demo: unknown option -help (see --help; program words that start with - go after --)\n"},
      {{"--frontend", "headless", "--script", bad}, 2, "demo: " + bad + ":3: unknown key 'Nope'\n"},
      {{"--frontend", "headless", "--wav", "/nonexistent/dir/a.wav"}, 1,
       "demo: cannot write the WAV file /nonexistent/dir/a.wav: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    demo::Reset();
    const RunResult r = Launch(c.args);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(record.started) << testing::PrintToString(c.args);
  }
}

TEST_F(Headless, HelpExplainsEveryOption) {
  for (const char* help : {"--help", "-h"}) {
    demo::Reset();
    const RunResult r = Launch({help, "/#"});
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--frontend", "--aspect", "--charset", "--sound-blaster", "--opl", "--script", "--wav", "--max-seconds",
                               "--stats", "--help", "wait 500ms", "press KEY", "hold KEY", "type TEXT", "shot", "text"}) {
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_FALSE(record.started) << help;
  }
}

TEST_F(Headless, CaptureThatCannotBeWrittenEndsTheRunWithAnError) {
  const std::string script = WriteFile("c.txt", "wait 20ms\nshot /nonexistent/dir/s.png\nwait 10s\n");
  const RunResult r = Launch({"--frontend", "headless", "--script", script});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "demo: " + script + ":2: cannot write the screenshot /nonexistent/dir/s.png\n");
  EXPECT_TRUE(record.exitRan);
  EXPECT_LT(record.endNs, 1000 * kMs);
}

}  // namespace
}  // namespace frontend_test
