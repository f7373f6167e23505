// The window frontend: the 720x400 picture in an SDL window, the keys as the PC keyboard's
// make and break codes, the sound through SDL audio, in real time.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/options.h"
#include "pc/frontend/sdl_audio.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pc {

class WindowFrontend : public Frontend {
 public:
  // Opens the window (and the sound, or says once on stderr that it runs silent);
  // nullptr with error when there is no display to open it on.
  static std::unique_ptr<WindowFrontend> Open(Aspect aspect, const std::string& title, std::string& error);
  ~WindowFrontend() override;

  // A still picture is not drawn again.
  PixelNeed WantsPixels() const override { return PixelNeed::kWhenChanged; }
  void Present(const Frame& frame) override;
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

  uint64_t FramesShown() const { return framesShown_; }
  bool Fullscreen() const { return fullscreen_; }

 private:
  explicit WindowFrontend(Aspect aspect) : aspect_(aspect) {}
  void Draw();
  void ReleaseAll(Controls& controls);

  Aspect aspect_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SdlAudio audio_;
  std::vector<uint32_t> shown_;  // the picture in the texture
  std::set<std::pair<int, bool>> held_;
  bool fullscreen_ = false;
  bool endAsked_ = false;
  uint64_t framesShown_ = 0;
};

}  // namespace pc
