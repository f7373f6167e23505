#include "pc/frontend/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "pc/frontend/sdl_keys.h"

namespace pc {
namespace {

constexpr int kW = Frame::kWidth, kH = Frame::kHeight;
constexpr int kCrtH = kW * 3 / 4;  // 540: the picture's height on a 4:3 screen as wide as it

}  // namespace

std::unique_ptr<WindowFrontend> WindowFrontend::Open(Aspect aspect, const std::string& title, std::string& error) {
  std::unique_ptr<WindowFrontend> w(new WindowFrontend(aspect));
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM are the launcher's
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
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
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  if (!w->renderer_) {
    error = SDL_GetError();
    return nullptr;
  }
  w->texture_ = SDL_CreateTexture(w->renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kW, kH);
  if (!w->texture_) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetTextureScaleMode(w->texture_, aspect == Aspect::kCrt ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetWindowMinimumSize(w->window_, kW / 2, kH / 2);
  SDL_StopTextInput();
  std::string audioError;
  if (!w->audio_.Open(audioError)) {
    std::fprintf(stderr, "%s: no sound device (%s); running silent\n", title.c_str(), audioError.c_str());
  }
  // The first frame comes only when the program reaches its first retrace: show black till then.
  SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer_);
  SDL_RenderPresent(w->renderer_);
  return w;
}

WindowFrontend::~WindowFrontend() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  audio_.Close();
  // The video subsystem stays initialised: quitting it unloads the X libraries SDL loaded,
  // and what they keep for the process would be left without an owner.
}

void WindowFrontend::Present(const Frame& frame) {
  const std::vector<uint32_t>& pixels = frame.Pixels();
  if (pixels.size() != static_cast<size_t>(kW * kH)) return;  // not drawn: nothing changed
  // A still picture (a menu waiting for a key) costs nothing but this comparison.
  if (pixels == shown_) return;
  shown_ = pixels;
  SDL_UpdateTexture(texture_, nullptr, shown_.data(), kW * static_cast<int>(sizeof(uint32_t)));
  Draw();
}

void WindowFrontend::Draw() {
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  SDL_Rect dest{};
  if (aspect_ == Aspect::kCrt) {
    dest.w = std::min(outW, outH * 4 / 3);
    dest.h = dest.w * 3 / 4;
  } else {
    const int scale = std::min(outW / kW, outH / kH);
    if (scale >= 1) {
      dest.w = kW * scale;
      dest.h = kH * scale;
    } else {  // a window smaller than the picture: shrink it, keeping its shape
      dest.w = std::min(outW, outH * kW / kH);
      dest.h = dest.w * kH / kW;
    }
  }
  dest.x = (outW - dest.w) / 2;
  dest.y = (outH - dest.h) / 2;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!shown_.empty()) SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  ++framesShown_;
}

void WindowFrontend::Audio(const int16_t* samples, size_t count) { audio_.Queue(samples, count); }

void WindowFrontend::ReleaseAll(Controls& controls) {
  for (const auto& [scan, extended] : held_) controls.KeyUp(Key{static_cast<uint8_t>(scan), extended});
  held_.clear();
}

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
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll(controls);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Draw();
        break;
      case SDL_KEYDOWN: {
        const SDL_Scancode s = e.key.keysym.scancode;
        const Uint16 mod = e.key.keysym.mod;
        if ((s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT)) {
          if (!e.key.repeat) {
            fullscreen_ = !fullscreen_;
            SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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
        if (const auto key = Set1ForScancode(s)) {
          controls.KeyDown(*key);  // a repeat is a make again
          held_.insert({key->scan, key->extended});
        }
        break;
      }
      case SDL_KEYUP:
        if (const auto key = Set1ForScancode(e.key.keysym.scancode)) {
          if (held_.erase({key->scan, key->extended})) controls.KeyUp(*key);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace pc
