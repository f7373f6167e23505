// The menu's two modal screens, entered from the menu loop.
#pragma once
#include <cstdint>

void DrawFormScreen();
void RunApplicationForm();
