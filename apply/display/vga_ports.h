// VGA ports and CRT controller indexes the display layer programs.
#pragma once
#include <cstdint>

constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA;

constexpr uint8_t kStatusBlank = 0x01;    // display blanked (horizontal or vertical)
constexpr uint8_t kStatusRetrace = 0x08;  // vertical retrace in progress

constexpr uint8_t kCrtcOverflow = 0x07;
constexpr uint8_t kCrtcPresetRowScan = 0x08;
constexpr uint8_t kCrtcMaxScanLine = 0x09;
constexpr uint8_t kCrtcStartHigh = 0x0C;
constexpr uint8_t kCrtcStartLow = 0x0D;
constexpr uint8_t kCrtcLineCompare = 0x18;

// Waits on Input Status 1; none has a time-out.
void WaitRetraceLevel();  // until a retrace is on (returns at once inside one)
void WaitRetraceStart();  // until the beginning of a vertical retrace
void WaitFrameStart();    // until the first displayed scan line after a retrace
