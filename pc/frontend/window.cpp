#include "pc/frontend/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/frontend/quiet_stderr.h"
#include "pc/frontend/sdl_keys.h"

namespace pc {
namespace {

constexpr int kW = Frame::kWidth, kH = Frame::kHeight;
constexpr int kCrtH = kW * 3 / 4;  // 540: the picture's height on a 4:3 screen as wide as it

}  // namespace

std::unique_ptr<WindowFrontend> WindowFrontend::Open(Aspect aspect, const std::string& title, std::string& error) {
  std::unique_ptr<WindowFrontend> w(new WindowFrontend(aspect));
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM are the launcher's
  if (QuietStderr quiet; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // With no display to reach, SDL settles for a driver that draws into memory nobody sees.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    error = std::string("SDL's video driver here is '") + driver +
            "', which shows nothing; is $DISPLAY or $WAYLAND_DISPLAY right?";
    return nullptr;  // the subsystem stays, as after a window (see the destructor)
  }
  const int baseH = aspect == Aspect::kCrt ? kCrtH : kH;
  int scale = 2;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while (scale > 1 && (kW * scale > usable.w || baseH * scale > usable.h)) --scale;
  }
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW * scale,
                                baseH * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    error = SDL_GetError();
    return nullptr;
  }
  if (!w->picture_.Open(w->window_, aspect, error)) return nullptr;
  SDL_SetWindowMinimumSize(w->window_, kW / 2, kH / 2);
  SDL_StopTextInput();
  std::string audioError;
  if (!w->audio_.Open(audioError)) {
    std::fprintf(stderr, "%s: no sound device (%s); running silent\n", title.c_str(), audioError.c_str());
  }
  return w;
}

WindowFrontend::~WindowFrontend() {
  picture_.Close();
  if (window_) SDL_DestroyWindow(window_);
  audio_.Close();
  // The video subsystem stays initialised: quitting it unloads the X libraries SDL loaded,
  // and what they keep for the process would be left without an owner.
}

void WindowFrontend::Present(const Frame& frame) { picture_.Show(frame.Pixels(), frame.ChangedLines()); }

void WindowFrontend::Audio(const int16_t* samples, size_t count) { audio_.Queue(samples, count); }

void WindowFrontend::Poll(Controls& controls) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        if (!endAsked_) {
          endAsked_ = true;
          controls.RequestEnd();
        }
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) held_.ReleaseAll(controls);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          picture_.Redraw();
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Scancode s = e.key.keysym.scancode;
        const Uint16 mod = e.key.keysym.mod;
        if ((s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT)) {
          if (!e.key.repeat) {
            fullscreen_ = !fullscreen_;
            SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            // A text screen has no use for the mouse: its pointer would stand over the picture.
            SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
          }
          break;
        }
        if (s == SDL_SCANCODE_PAUSE) {
          if (e.key.repeat) break;
          if (mod & KMOD_CTRL) {
            controls.CtrlBreak();
          } else {
            controls.Pause();
          }
          break;
        }
        if (const auto key = Set1ForScancode(s)) held_.Down(controls, *key);
        break;
      }
      case SDL_KEYUP:
        if (const auto key = Set1ForScancode(e.key.keysym.scancode)) held_.Up(controls, *key);
        break;
      default:
        break;
    }
  }
}

}  // namespace pc
