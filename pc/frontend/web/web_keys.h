// The page's keys: a KeyboardEvent's code (the physical key, whatever the layout types with it)
// as the PC keyboard's set-1 code.
#pragma once
#include <optional>
#include <string_view>

#include "pc/frontend/keys.h"

namespace pc {

// nullopt for a key the PC keyboard has not (and for "Pause", which is no make and break key:
// the frontend sends it as Pause or, with Ctrl, as Ctrl-Break).
std::optional<Key> Set1ForCode(std::string_view code);

}  // namespace pc
