// VTXUNiT: the group's door utility routines. All output is ANSI text through the host.
#pragma once

#include <cstdint>

#include "klavo/host/abi.h"

// Colour numbers are the PC text colours: foreground 0..15, background 0..7. Others print nothing.
void SetForeground(int16_t colour);
void SetBackground(int16_t colour);
// Counted as given (no 0/1 conversion); refused when column > 79 or row > 24.
void CursorTo(int16_t column, int16_t row);
void ClearScreen();
// One line of at most `count` characters; destination needs count + 1 bytes. The line feed is not stored.
char* ReadLine(char* destination, uint16_t count, HostFile* file);
// 1: menu switch on, 0: off, anything else: nothing.
void SetMenuSwitch(uint8_t on);
// 0..n-1; draws as many numbers from the host's generator as the current second says. n below 1 gives 0.
int16_t RandomBelow(int16_t n);
