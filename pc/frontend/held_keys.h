// The keys a frontend has made and not yet broken: a break goes to the machine only for a key
// made here, and when the frontend loses the keyboard (its window or page loses the focus)
// every held key is broken, so that none stays down in the PC.
#pragma once
#include <cstdint>
#include <set>
#include <utility>

#include "pc/frontend.h"

namespace pc {

class HeldKeys {
 public:
  // A repeat of a held key is a make again, as the keyboard's typematic sends it.
  void Down(Controls& controls, Key key) {
    controls.KeyDown(key);
    held_.insert({key.scan, key.extended});
  }
  void Up(Controls& controls, Key key) {
    if (held_.erase({key.scan, key.extended})) controls.KeyUp(key);
  }
  void ReleaseAll(Controls& controls) {
    for (const auto& [scan, extended] : held_) controls.KeyUp(Key{scan, extended});
    held_.clear();
  }

 private:
  std::set<std::pair<uint8_t, bool>> held_;
};

}  // namespace pc
