#include "pc/frontend/window_picture.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "pc/frontend.h"

namespace pc {
namespace {

constexpr int kW = Frame::kWidth, kH = Frame::kHeight;

// What OpenGL says it draws with, when the renderer is one of SDL's OpenGL ones.
std::string GlRenderer(const SDL_RendererInfo& info) {
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext()) return "";
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

// Mesa's llvmpipe and softpipe, the old swrast, Google's SwiftShader: OpenGL on the CPU.
bool SoftwareRasterizer(const std::string& glRenderer) {
  const std::string r = ascii::Lower(glRenderer.c_str());
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader"}) {
    if (r.find(name) != std::string::npos) return true;
  }
  return false;
}

// One picture row at a whole-number scale; the common scales with the count known.
template <int kScale>
void WidenRow(const uint32_t* src, uint32_t* row) {
  for (int x = 0; x < kW; ++x) {
    for (int k = 0; k < kScale; ++k) row[x * kScale + k] = src[x];
  }
}

void WidenRow(const uint32_t* src, uint32_t* row, int scale) {
  switch (scale) {
    case 1: std::memcpy(row, src, kW * sizeof(uint32_t)); break;
    case 2: WidenRow<2>(src, row); break;
    case 3: WidenRow<3>(src, row); break;
    default:
      for (int x = 0; x < kW; ++x) std::fill_n(row + x * scale, scale, src[x]);
  }
}

// Rows [rows.first, rows.end) of the picture, nearest-neighbour at a whole-number scale,
// straight into the window's pixels.
void ScaleWhole(const uint32_t* from, SDL_Surface* to, const Placement& at, int scale, LineSpan rows) {
  auto* base = static_cast<uint8_t*>(to->pixels);
  for (int y = rows.first; y < rows.end; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(at.y + y * scale) * to->pitch) + at.x;
    WidenRow(from + static_cast<ptrdiff_t>(y) * kW, row, scale);
    for (int k = 1; k < scale; ++k) {
      std::memcpy(base + static_cast<ptrdiff_t>(at.y + y * scale + k) * to->pitch + at.x * 4, row,
                  static_cast<size_t>(at.w) * sizeof(uint32_t));
    }
  }
}

}  // namespace

Placement PlacePicture(Aspect aspect, int outW, int outH) {
  Placement p{0, 0, 0, 0};
  if (aspect == Aspect::kCrt) {
    p.w = std::min(outW, outH * 4 / 3);
    p.h = p.w * 3 / 4;
  } else if (const int scale = std::min(outW / kW, outH / kH); scale >= 1) {
    p.w = kW * scale;
    p.h = kH * scale;
  } else {  // an output smaller than the picture: shrink it, keeping its shape
    p.w = std::min(outW, outH * kW / kH);
    p.h = p.w * kH / kW;
  }
  p.x = (outW - p.w) / 2;
  p.y = (outH - p.h) / 2;
  return p;
}

void WindowPicture::Close() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (picture_) SDL_FreeSurface(picture_);
  texture_ = nullptr;
  renderer_ = nullptr;
  picture_ = nullptr;
  window_ = nullptr;
}

bool WindowPicture::Open(SDL_Window* window, Aspect aspect, std::string& error) {
  window_ = window;
  aspect_ = aspect;
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
    const std::string gl = GlRenderer(info);
    rendererName_ = info.name ? info.name : "";
    if (!gl.empty()) rendererName_ += " (" + gl + ")";
    if ((info.flags & SDL_RENDERER_SOFTWARE) || SoftwareRasterizer(gl)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
  } else if (renderer_) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  shown_.assign(static_cast<size_t>(kW * kH), 0);
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kW, kH);
    if (!texture_) {
      error = SDL_GetError();
      return false;
    }
    SDL_SetTextureScaleMode(texture_, aspect == Aspect::kCrt ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  } else {
    // The window's surface is the X server's shared memory, not a texture of yet another
    // (software) OpenGL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    picture_ = SDL_CreateRGBSurfaceWithFormatFrom(shown_.data(), kW, kH, 32, kW * 4, SDL_PIXELFORMAT_RGB888);
    if (!picture_ || !SDL_GetWindowSurface(window_)) {
      error = SDL_GetError();
      return false;
    }
    rendererName_ = "window surface" + (rendererName_.empty() ? "" : " instead of " + rendererName_);
  }
  Redraw();  // black until the program's first frame
  return true;
}

void WindowPicture::Show(const std::vector<uint32_t>& pixels, LineSpan changed) {
  changed.first = std::max(changed.first, 0);
  changed.end = std::min(changed.end, kH);
  if (pixels.size() != shown_.size() || changed.Empty()) return;
  const auto from = static_cast<ptrdiff_t>(changed.first) * kW, to = static_cast<ptrdiff_t>(changed.end) * kW;
  std::copy(pixels.begin() + from, pixels.begin() + to, shown_.begin() + from);
  if (renderer_) {
    const SDL_Rect rows{0, changed.first, kW, changed.end - changed.first};
    SDL_UpdateTexture(texture_, &rows, shown_.data() + from, kW * static_cast<int>(sizeof(uint32_t)));
  }
  Draw(changed);
}

void WindowPicture::Redraw() { Draw(LineSpan{0, kH}); }

void WindowPicture::Draw(LineSpan rows) {
  if (!window_) return;
  if (renderer_) DrawRenderer();
  else DrawSoftware(rows);
  ++framesDrawn_;
}

void WindowPicture::DrawRenderer() {
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const Placement at = PlacePicture(aspect_, outW, outH);
  const SDL_Rect dest{at.x, at.y, at.w, at.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
}

void WindowPicture::DrawSoftware(LineSpan rows) {
  SDL_Surface* out = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!out) return;
  const Placement at = PlacePicture(aspect_, out->w, out->h);
  SDL_Rect dest{at.x, at.y, at.w, at.h};
  const bool cleared = clearedFor_ == out && clearedAt_ == at && clearedSize_ == std::make_pair(out->w, out->h);
  if (!cleared) SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
  const int scale = at.w / kW;
  if (out->format->format == SDL_PIXELFORMAT_RGB888 && aspect_ == Aspect::kSquare && scale >= 1 &&
      at.w == kW * scale && SDL_MUSTLOCK(out) == 0) {
    if (!cleared) rows = LineSpan{0, kH};
    ScaleWhole(shown_.data(), out, at, scale, rows);
    dest.y = at.y + rows.first * scale;  // only those rows go to the screen
    dest.h = (rows.end - rows.first) * scale;
  } else if (aspect_ == Aspect::kCrt && out->format->format == SDL_PIXELFORMAT_RGB888) {
    SDL_Rect d = dest;
    SDL_SoftStretchLinear(picture_, nullptr, out, &d);
  } else {
    SDL_Rect d = dest;
    SDL_BlitScaled(picture_, nullptr, out, &d);
  }
  if (cleared) {
    SDL_UpdateWindowSurfaceRects(window_, &dest, 1);
  } else {
    SDL_UpdateWindowSurface(window_);
    clearedFor_ = out;
    clearedAt_ = at;
    clearedSize_ = {out->w, out->h};
  }
}

}  // namespace pc
