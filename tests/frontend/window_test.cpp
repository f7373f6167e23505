#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "pc/frontend/sdl_keys.h"
#include "pc/frontend/window.h"
#include "pc/machine.h"
#include "pc/runtime/runtime.h"
#include "run_helpers.h"
#include "screenshot.h"

// libdbus, which SDL's X11 backend brings along, keeps a block for the process's lifetime
// that leak checking cannot see an owner for.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace frontend_test {
namespace {

using demo::record;

// One virtual X server for the whole test program, on a display it picks itself.
class VirtualDisplay {
 public:
  static VirtualDisplay& Get() {
    static VirtualDisplay display;
    return display;
  }
  bool ok() const { return !name_.empty(); }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);  // its probing chatter
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2400x1800x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  pid_t pid_ = -1;
  std::string name_;

 public:
  const std::string& name() const { return name_; }
};

class Window : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    if (!VirtualDisplay::Get().ok()) GTEST_SKIP() << "no X server (Xvfb) could be started";
    setenv("DISPLAY", VirtualDisplay::Get().name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

// A test's hand on the window's event queue: at given frames it pushes events, which the
// window takes at its next poll. It keeps the last frame's pixels.
class Pusher : public pc::Frontend {
 public:
  explicit Pusher(std::vector<std::pair<int, SDL_Event>> events) : events_(std::move(events)) {}
  bool WantsPixels() const override { return true; }
  void Present(const pc::Frame& frame) override {
    ++frame_;
    pixels = frame.Pixels();
    for (auto& [at, e] : events_) {
      if (at == frame_) SDL_PushEvent(&e);
    }
  }
  std::vector<uint32_t> pixels;

 private:
  std::vector<std::pair<int, SDL_Event>> events_;
  int frame_ = 0;
};

// Where the picture stands on the screen: the box around everything that is not black.
struct Box {
  int x, y, w, h;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& b, std::ostream* os) { *os << b.w << "x" << b.h << " at " << b.x << "," << b.y; }

Box Lit(const Screenshot& shot) {
  int x0 = shot.w, y0 = shot.h, x1 = -1, y1 = -1;
  for (int y = 0; y < shot.h; ++y) {
    for (int x = 0; x < shot.w; ++x) {
      if (shot.At(x, y) == 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  return x1 < 0 ? Box{0, 0, 0, 0} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The picture on the screen is the frame at a whole-number scale, pixel for pixel.
void ExpectShownAtScale(const Screenshot& shot, const Box& at, const std::vector<uint32_t>& frame, int scale) {
  ASSERT_EQ(frame.size(), 720u * 400u);
  ASSERT_EQ(at.w, 720 * scale);
  ASSERT_EQ(at.h, 400 * scale);
  int wrong = 0;
  for (int y = 0; y < at.h; ++y) {
    for (int x = 0; x < at.w; ++x) {
      wrong += shot.At(at.x + x, at.y + y) != frame[static_cast<size_t>((y / scale) * 720 + x / scale)];
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The window driven by a pusher, the pusher's events taken at the poll of the same frame.
struct Driven {
  Driven(pc::WindowFrontend& window, std::vector<std::pair<int, SDL_Event>> events)
      : pusher(std::move(events)), both{&window, &pusher} {}
  Pusher pusher;
  pc::FrontendList both;
};

SDL_Event Key(Uint32 type, SDL_Scancode s) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = s;
  return e;
}

SDL_Event Quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

TEST_F(Window, OpensPresentsAndClosingEndsTheProgramThroughItsEndPath) {
  record.runForever = true;
  std::string error;
  auto window = pc::WindowFrontend::Open(pc::Aspect::kSquare, "demo", error);
  ASSERT_TRUE(window) << error;
  Driven driven(*window, {{3, Quit()}});
  pc::MachineOptions options;
  options.realTime = true;
  pc::Machine machine(options, driven.both);
  pc::Runtime runtime(machine);
  runtime.Run(demo::kDemo);
  EXPECT_EQ(runtime.Ended(), pc::EndReason::kRequested);
  EXPECT_TRUE(record.exitRan);
  EXPECT_GE(window->FramesShown(), 1u);
}

TEST_F(Window, KeysArriveAsSetOneMakeAndBreakCodes) {
  std::string error;
  auto window = pc::WindowFrontend::Open(pc::Aspect::kCrt, "demo", error);
  ASSERT_TRUE(window) << error;
  Driven driven(*window, {{2, Key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT)},
                          {6, Key(SDL_KEYUP, SDL_SCANCODE_RIGHT)},
                          {10, Key(SDL_KEYDOWN, SDL_SCANCODE_KP_4)},
                          {14, Key(SDL_KEYUP, SDL_SCANCODE_KP_4)},
                          {18, Key(SDL_KEYDOWN, SDL_SCANCODE_Q)},
                          {22, Key(SDL_KEYUP, SDL_SCANCODE_Q)},
                          {200, Quit()}});  // only if the program missed its keys
  pc::MachineOptions options;
  options.realTime = true;
  pc::Machine machine(options, driven.both);
  pc::Runtime runtime(machine);
  runtime.Run(demo::kDemo);
  EXPECT_EQ(runtime.Ended(), pc::EndReason::kReturned);
  std::vector<uint8_t> bytes;
  for (const auto& [ns, b] : record.portBytes) bytes.push_back(b);
  // The cursor block's Right carries the E0 prefix; the keypad's 4 (its twin) does not.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xE0, 0x4D, 0xE0, 0xCD, 0x4B, 0xCB, 0x10, 0x90}));
}

TEST_F(Window, AltEnterIsTheWindowsOwnAndCtrlPauseBreaks) {
  std::string error;
  auto window = pc::WindowFrontend::Open(pc::Aspect::kSquare, "demo", error);
  ASSERT_TRUE(window) << error;
  SDL_Event altEnter = Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
  altEnter.key.keysym.mod = KMOD_LALT;
  SDL_Event ctrlPause = Key(SDL_KEYDOWN, SDL_SCANCODE_PAUSE);
  ctrlPause.key.keysym.mod = KMOD_LCTRL;
  Driven driven(*window, {{2, altEnter}, {4, Key(SDL_KEYUP, SDL_SCANCODE_RETURN)}, {8, ctrlPause}, {200, Quit()}});
  pc::MachineOptions options;
  options.realTime = true;
  pc::Machine machine(options, driven.both);
  pc::Runtime runtime(machine);
  runtime.Run(demo::kDemo);
  EXPECT_TRUE(window->Fullscreen());
  // The console's break check is on: Ctrl-Break ends the program through its exit procedures.
  EXPECT_EQ(runtime.Ended(), pc::EndReason::kCtrlBreak);
  EXPECT_TRUE(record.exitRan);
  for (const auto& [ns, b] : record.portBytes) EXPECT_NE(b & 0x7F, 0x1C) << "Enter reached the program";
}

TEST_F(Window, LauncherRunsInTheWindowUntilTheTimeLimit) {
  record.runForever = true;
  for (const char* aspect : {"1:1", "4:3"}) {
    demo::Reset();
    record.runForever = true;
    const RunResult r = Launch({"--frontend", "window", "--aspect", aspect, "--max-seconds", "0.3"});
    EXPECT_TRUE(record.exitRan) << aspect << r.err;
    EXPECT_GE(record.endNs, 300'000'000u);
  }
}

// Xvfb's only OpenGL is Mesa's software rasterizer: the picture goes through the window's own
// surface, at twice its size in the window the launcher opens on this screen. The demo's
// cursor turns off at frame 8: that frame reaches the screen as its two changed lines alone.
TEST_F(Window, SoftwareRasterizerPresentsThroughTheWindowSurface) {
  record.runForever = true;
  std::string error;
  auto window = pc::WindowFrontend::Open(pc::Aspect::kSquare, "demo", error);
  ASSERT_TRUE(window) << error;
  EXPECT_TRUE(window->SoftwarePath()) << window->Renderer();
  Driven driven(*window, {{12, Quit()}});
  pc::MachineOptions options;
  options.realTime = true;
  pc::Machine machine(options, driven.both);
  pc::Runtime runtime(machine);
  runtime.Run(demo::kDemo);
  const Screenshot shot = TakeScreenshot();
  ASSERT_GT(shot.w, 0) << "no screenshot";
  const Box at = Lit(shot);
  EXPECT_EQ(at, (Box{(2400 - 1440) / 2, (1800 - 800) / 2, 1440, 800}));
  ExpectShownAtScale(shot, at, driven.pusher.pixels, 2);
}

// Where the picture goes: full screen and every window size alike (a full-screen test of its
// own would need a window manager, which the virtual X server has not).
TEST(WindowPlacement, SquarePixelsTakeWholeScalesAndTheCrtItsShape) {
  struct Case {
    pc::Aspect aspect;
    int w, h;
    pc::Placement at;
  };
  const Case cases[] = {
      {pc::Aspect::kSquare, 1440, 800, {0, 0, 1440, 800}},
      {pc::Aspect::kSquare, 1280, 1024, {280, 312, 720, 400}},  // 2x would need 1440 across
      {pc::Aspect::kSquare, 1920, 1080, {240, 140, 1440, 800}},
      {pc::Aspect::kSquare, 2400, 1800, {120, 300, 2160, 1200}},
      {pc::Aspect::kSquare, 3840, 2160, {120, 80, 3600, 2000}},
      {pc::Aspect::kSquare, 600, 400, {0, 33, 600, 333}},       // smaller than the picture: shrunk
      {pc::Aspect::kCrt, 1600, 1200, {0, 0, 1600, 1200}},
      {pc::Aspect::kCrt, 1440, 800, {187, 0, 1066, 799}},
  };
  for (const Case& c : cases) {
    const pc::Placement p = pc::PlacePicture(c.aspect, c.w, c.h);
    EXPECT_EQ(p, c.at) << c.w << "x" << c.h << ": " << p.w << "x" << p.h << " at " << p.x << "," << p.y;
  }
}

TEST(SdlKeys, ScancodesMapToSetOne) {
  struct Case {
    SDL_Scancode sdl;
    pc::Key key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}}, {SDL_SCANCODE_A, {0x1E}},      {SDL_SCANCODE_Z, {0x2C}},
      {SDL_SCANCODE_1, {0x02}},      {SDL_SCANCODE_0, {0x0B}},      {SDL_SCANCODE_F10, {0x44}},
      {SDL_SCANCODE_F11, {0x57}},    {SDL_SCANCODE_RETURN, {0x1C}}, {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
      {SDL_SCANCODE_UP, {0x48, true}}, {SDL_SCANCODE_KP_8, {0x48}}, {SDL_SCANCODE_HOME, {0x47, true}},
      {SDL_SCANCODE_PAGEDOWN, {0x51, true}}, {SDL_SCANCODE_DELETE, {0x53, true}},
      {SDL_SCANCODE_RCTRL, {0x1D, true}}, {SDL_SCANCODE_LSHIFT, {0x2A}}, {SDL_SCANCODE_RSHIFT, {0x36}},
      {SDL_SCANCODE_KP_DIVIDE, {0x35, true}}, {SDL_SCANCODE_GRAVE, {0x29}},
  };
  for (const Case& c : cases) {
    const auto key = pc::Set1ForScancode(c.sdl);
    ASSERT_TRUE(key) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(*key, c.key) << SDL_GetScancodeName(c.sdl);
  }
  EXPECT_FALSE(pc::Set1ForScancode(SDL_SCANCODE_MUTE));
}

}  // namespace
}  // namespace frontend_test
