// Where the 720x400 picture goes in an output (a window, a page): the shapes a frontend offers.
#pragma once

#include "pc/frontend/options.h"

namespace pc {

// Where the picture goes in an output of outW x outH pixels.
struct Placement {
  int x, y, w, h;
  bool operator==(const Placement&) const = default;
};
// Square pixels: the largest whole-number scale that fits (shrunk, keeping its shape, in an
// output smaller than the picture); 4:3: as large as fits.
Placement PlacePicture(Aspect aspect, int outW, int outH);

}  // namespace pc
