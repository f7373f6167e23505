#include "screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace frontend_test {

Screenshot TakeScreenshot() {
  Screenshot shot;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return shot;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a{};
  XGetWindowAttributes(d, root, &a);
  XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
  if (image) {
    shot.w = a.width;
    shot.h = a.height;
    shot.px.resize(static_cast<size_t>(shot.w) * static_cast<size_t>(shot.h));
    for (int y = 0; y < shot.h; ++y) {
      for (int x = 0; x < shot.w; ++x) {
        shot.px[static_cast<size_t>(y * shot.w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return shot;
}

}  // namespace frontend_test
