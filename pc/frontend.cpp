#include "pc/frontend.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

const std::vector<uint32_t>& Frame::Pixels() const {
  static const std::vector<uint32_t> kNone;
  return pixels_ ? *pixels_ : kNone;
}

uint64_t Controls::NowNs() const { return machine_.NowNs(); }
void Controls::KeyDown(Key key) { machine_.keyboard().KeyDown(key.scan, key.extended); }
void Controls::KeyUp(Key key) { machine_.keyboard().KeyUp(key.scan, key.extended); }
void Controls::CtrlBreak() { machine_.keyboard().CtrlBreak(); }
void Controls::Pause() { machine_.keyboard().Pause(); }
void Controls::RequestEnd(EndReason why) { machine_.RequestEnd(why); }

FrontendList::FrontendList(std::initializer_list<Frontend*> parts) {
  for (Frontend* f : parts) {
    if (f) parts_.push_back(f);
  }
}

bool FrontendList::WantsPixels() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Frontend* f) { return f->WantsPixels(); });
}

void FrontendList::Present(const Frame& frame) {
  for (Frontend* f : parts_) f->Present(frame);
}

bool FrontendList::WantsAudio() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Frontend* f) { return f->WantsAudio(); });
}

void FrontendList::Audio(const int16_t* samples, size_t count) {
  for (Frontend* f : parts_) f->Audio(samples, count);
}

void FrontendList::Poll(Controls& controls) {
  for (Frontend* f : parts_) f->Poll(controls);
}

}  // namespace pc
