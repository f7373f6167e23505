// The menu's two modal screens, entered from the menu loop.
#pragma once
#include <cstdint>

void RunInfoViewer(int16_t rows);
void DrawFormScreen();
void RunApplicationForm();
