#include "pc/frontend/web/web_frontend.h"

#include <emscripten.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pc/frontend/placement.h"
#include "pc/frontend/screen_text.h"
#include "pc/frontend/web/web_keys.h"

// The page's side of each call is Module.page, set up by page.js.

EM_JS(void, page_present, (const uint32_t* rgba, int first, int end, double ms), {
  Module.page.present(HEAPU8.subarray(rgba, rgba + 720 * 400 * 4), first, end, ms);
});
EM_JS(void, page_audio, (const int16_t* samples, int count), {
  Module.page.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
// The next key event the page saw into code (at most size bytes with its end); 0 when none,
// else its kind (1 make, 2 repeat, 3 break, 4 the page lost the keyboard) plus 8 with Ctrl held.
EM_JS(int, page_next_key, (char* code, int size), {
  const e = Module.page.nextKey();
  if (!e) return 0;
  stringToUTF8(e.code || "", code, size);
  return e.kind + (e.ctrl ? 8 : 0);
});
EM_JS(int, page_output_changed, (), { return Module.page.takeResize() ? 1 : 0; });
EM_JS(int, page_output_width, (), { return Module.page.outputWidth(); });
EM_JS(int, page_output_height, (), { return Module.page.outputHeight(); });
EM_JS(void, page_place, (int x, int y, int w, int h), { Module.page.place(x, y, w, h); });
EM_JS(void, page_capture, (int shot, const char* name, const char* text), {
  Module.page.capture(shot ? "shot" : "text", UTF8ToString(name), text ? UTF8ToString(text) : null);
});
EM_JS(void, page_offer, (const char* name, const uint8_t* data, int size), {
  Module.page.offer(UTF8ToString(name), HEAPU8.slice(data, data + size));
});
EM_JS(int, page_end_asked, (), { return Module.page.endAsked() ? 1 : 0; });

namespace pc {
namespace {

constexpr int kW = Frame::kWidth, kH = Frame::kHeight;

// 0xRRGGBB as the canvas's bytes R, G, B, A in memory (little-endian words).
uint32_t Rgba(uint32_t rgb) {
  return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

}  // namespace

WebFrontend::WebFrontend(Aspect aspect, std::filesystem::path directory)
    : aspect_(aspect), files_(std::move(directory)), rgba_(static_cast<size_t>(kW) * kH, Rgba(0)) {
  Place();
}

void WebFrontend::Place() {
  const Placement p = PlacePicture(aspect_, page_output_width(), page_output_height());
  page_place(p.x, p.y, p.w, p.h);
}

void WebFrontend::Draw(const Frame& frame, LineSpan rows) {
  const std::vector<uint32_t>& pixels = frame.Pixels();
  if (pixels.empty()) return;
  for (size_t i = static_cast<size_t>(rows.first) * kW; i < static_cast<size_t>(rows.end) * kW; ++i) {
    rgba_[i] = Rgba(pixels[i]);
  }
  page_present(rgba_.data(), rows.first, rows.end, static_cast<double>(frame.NowNs()) / 1e6);
}

void WebFrontend::Present(const Frame& frame) { Draw(frame, frame.ChangedLines()); }

void WebFrontend::Audio(const int16_t* samples, size_t count) {
  if (count > 0) page_audio(samples, static_cast<int>(count));
}

bool WebFrontend::Capture(const Frame& frame, const ScriptAction& action) {
  Draw(frame, LineSpan{0, kH});
  const bool shot = action.kind == ScriptAction::Kind::kShot;
  const std::string text = shot ? std::string() : ScreenUtf8(frame.Cells());
  page_capture(shot ? 1 : 0, action.path.c_str(), shot ? nullptr : text.c_str());
  return true;
}

void WebFrontend::ShowEnd(const Frame& screen) {
  Draw(screen, LineSpan{0, kH});
  OfferFiles();
}

void WebFrontend::TakeKeys(Controls& controls) {
  char code[32];
  while (const int event = page_next_key(code, sizeof code)) {
    const int kind = event & 7;
    const bool ctrl = (event & 8) != 0;
    if (kind == 4) {
      held_.ReleaseAll(controls);
      continue;
    }
    if (std::string_view(code) == "Pause") {
      if (kind == 1) ctrl ? controls.CtrlBreak() : controls.Pause();
      continue;
    }
    const auto key = Set1ForCode(code);
    if (!key) continue;
    if (kind == 3) {
      held_.Up(controls, *key);
    } else {
      held_.Down(controls, *key);
    }
  }
}

void WebFrontend::OfferFiles() {
  for (const std::string& name : files_.Look()) {
    std::ifstream in(files_.directory() / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) continue;
    page_offer(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
}

void WebFrontend::Poll(Controls& controls) {
  if (page_output_changed()) Place();
  TakeKeys(controls);
  OfferFiles();
  if (page_end_asked() && !endAsked_) {
    endAsked_ = true;
    controls.RequestEnd();
  }
}

}  // namespace pc
