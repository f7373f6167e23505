// The 720x400 picture in the window. Where OpenGL runs on the graphics card, through an SDL
// renderer's texture; where the only OpenGL is a software rasterizer (a virtual machine, a
// remote desktop, a CI runner), the GL path costs several times what the picture itself does,
// so the picture is scaled straight into the window's own surface instead (SDL's software path).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/frontend/options.h"
#include "pc/frontend/placement.h"
#include "pc/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace pc {

class WindowPicture {
 public:
  WindowPicture() = default;
  WindowPicture(const WindowPicture&) = delete;
  WindowPicture& operator=(const WindowPicture&) = delete;
  ~WindowPicture() { Close(); }

  // Sets up the presentation on the window and shows black; false with error.
  bool Open(SDL_Window* window, Aspect aspect, std::string& error);
  // A new picture (kWidth x kHeight 0xRRGGBB) that differs from the one shown in the rows
  // [changed.first, changed.end) alone: only they are copied, drawn and presented.
  void Show(const std::vector<uint32_t>& pixels, LineSpan changed);
  // Draws the picture again (the window was uncovered or changed its size).
  void Redraw();
  // Lets go of the renderer, before the window goes.
  void Close();

  bool Software() const { return renderer_ == nullptr; }
  const char* Renderer() const { return rendererName_.c_str(); }
  uint64_t FramesDrawn() const { return framesDrawn_; }

 private:
  void Draw(LineSpan rows);
  void DrawSoftware(LineSpan rows);
  void DrawRenderer();

  SDL_Window* window_ = nullptr;
  Aspect aspect_ = Aspect::kSquare;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* picture_ = nullptr;  // software: the picture as a surface over shown_
  std::vector<uint32_t> shown_;
  std::string rendererName_;
  // Software: the surface and placement the borders were last cleared for.
  SDL_Surface* clearedFor_ = nullptr;
  Placement clearedAt_{};
  std::pair<int, int> clearedSize_{};
  uint64_t framesDrawn_ = 0;
};

}  // namespace pc
