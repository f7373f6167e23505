// Every CRT controller write of the program: the display start put back to cell 0 without a
// split, and smooth scrolling and the split screen.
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

// Byte writes, each register index on its own: the start address (low byte first) at once;
// the line compare (0..1023) at the start of the next vertical retrace.
void SetStartAddress(uint16_t address);
void SetLineCompare(uint16_t value);
void ResetDisplayStart();  // cell 0 at the top left, no split (line compare 511)

// The scroll unit: index and data in one 16-bit write each.
void WaitBlank();  // returns in a blanking interval that is not a vertical retrace
void ScrollInit();
void ApplyStartAddress();
void ApplyLineCompare();
void ScrollRowUp();
void ScrollRowDown();
