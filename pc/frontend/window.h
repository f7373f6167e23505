// The window frontend: the 720x400 picture in an SDL window, the keys as the PC keyboard's
// make and break codes, the sound through SDL audio, in real time.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/frame_watch.h"
#include "pc/frontend/options.h"
#include "pc/frontend/sdl_audio.h"
#include "pc/frontend/session.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pc {

class WindowFrontend : public Frontend {
 public:
  // Opens the window (and the sound, or says once on stderr that it runs silent);
  // nullptr with error when there is no display to open it on.
  static std::unique_ptr<WindowFrontend> Open(Session& session, Aspect aspect, const std::string& title,
                                              std::string& error);
  ~WindowFrontend() override;

  bool WantsPixels() const override;
  void Present(const Machine& machine, const std::vector<uint32_t>& pixels) override;
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Machine& machine) override;

  uint64_t FramesShown() const { return framesShown_; }
  bool Fullscreen() const { return fullscreen_; }

 private:
  WindowFrontend(Session& session, Aspect aspect) : session_(session), aspect_(aspect) {}
  void Draw();
  void ReleaseAll(Machine& machine);

  Session& session_;
  Aspect aspect_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SdlAudio audio_;
  std::vector<uint32_t> shown_;  // the picture in the texture
  // Asked from the const WantsPixels: whether this frame is rendered at all.
  mutable FrameWatch watch_;
  mutable bool rendered_ = false;
  std::set<std::pair<int, bool>> held_;
  bool fullscreen_ = false;
  bool endAsked_ = false;
  uint64_t framesShown_ = 0;
};

}  // namespace pc
