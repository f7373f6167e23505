// The menu's information viewer, entered from the menu loop.
#pragma once
#include <cstdint>

void RunInfoViewer(int16_t rows);
