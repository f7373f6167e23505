// SDL's physical key codes as the PC keyboard's set-1 codes.
#pragma once
#include <SDL2/SDL_scancode.h>

#include <optional>

#include "pc/frontend/keys.h"

namespace pc {

std::optional<Key> Set1ForScancode(SDL_Scancode scancode);

}  // namespace pc
