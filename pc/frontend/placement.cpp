#include "pc/frontend/placement.h"

#include <algorithm>

#include "pc/frontend.h"

namespace pc {

Placement PlacePicture(Aspect aspect, int outW, int outH) {
  constexpr int kW = Frame::kWidth, kH = Frame::kHeight;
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

}  // namespace pc
