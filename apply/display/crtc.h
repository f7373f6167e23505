// Smooth scrolling and the split screen through the CRT controller.
#pragma once
#include <cstdint>

struct ScrollStateRecord {
  uint16_t lineCompare;
  uint16_t startAddress;  // in character cells
  uint8_t scrollStep;     // scan lines a frame step
  uint16_t scrollSteps;   // frame steps before the final one
  uint8_t rowHeight;
  uint16_t rowWidth;
};
extern ScrollStateRecord ScrollState;

void WaitBlank();  // returns in a blanking interval that is not a vertical retrace
void ScrollInit();
void ApplyStartAddress();
void ApplyLineCompare();
void ScrollRowUp();
void ScrollRowDown();
