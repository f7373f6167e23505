#include <cerrno>
#include <cstring>
#include <fstream>

#include "pc/frontend/png.h"
#include "pc/frontend/screen_text.h"
#include "pc/frontend/session.h"

namespace pc {

bool CaptureToFile(const Frame& frame, const ScriptAction& a, std::string& error) {
  if (a.kind == ScriptAction::Kind::kShot) {
    if (WritePng(a.path, frame.Pixels(), Frame::kWidth, Frame::kHeight)) return true;
    error = "cannot write the screenshot " + a.path;
    return false;
  }
  std::ofstream out(a.path, std::ios::binary);
  out << ScreenUtf8(frame.Cells());
  out.close();
  if (out) return true;
  error = "cannot write the text dump " + a.path + ": " + std::strerror(errno);
  return false;
}

}  // namespace pc
