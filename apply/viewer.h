// The information viewer: the text in video memory rows 1.. scrolls smoothly under the
// status row, which the split screen shows from row 0 at the bottom.
#pragma once
#include <cstdint>

// Runs until Esc; returns with the DAC black, the display start reset and the screen
// cleared in attribute 0.
void RunInfoViewer(int16_t rows);
