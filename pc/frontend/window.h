// The window frontend: the 720x400 picture in an SDL window, the keys as the PC keyboard's
// make and break codes, the sound through SDL audio, in real time.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/held_keys.h"
#include "pc/frontend/options.h"
#include "pc/frontend/sdl_audio.h"
#include "pc/frontend/window_picture.h"

struct SDL_Window;

namespace pc {

class WindowFrontend : public Frontend {
 public:
  // Opens the window (and the sound, or says once on stderr that it runs silent);
  // nullptr with error when there is no display to open it on.
  static std::unique_ptr<WindowFrontend> Open(Aspect aspect, const std::string& title, std::string& error);
  ~WindowFrontend() override;

  // A still picture is not drawn again.
  bool WantsPixels() const override { return true; }
  void Present(const Frame& frame) override;
  bool WantsAudio() const override { return audio_.open(); }
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

  uint64_t FramesShown() const { return picture_.FramesDrawn(); }
  // Which way the picture reaches the screen (the renderer, or the window's own surface).
  bool SoftwarePath() const { return picture_.Software(); }
  const char* Renderer() const { return picture_.Renderer(); }
  bool Fullscreen() const { return fullscreen_; }

 private:
  explicit WindowFrontend(Aspect aspect) : aspect_(aspect) {}

  Aspect aspect_;
  SDL_Window* window_ = nullptr;
  WindowPicture picture_;
  SdlAudio audio_;
  HeldKeys held_;
  bool fullscreen_ = false;
  bool endAsked_ = false;
};

}  // namespace pc
