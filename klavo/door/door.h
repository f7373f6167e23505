// The entry-animation door: start-up and command line, then the animation read from the chosen file and
// played on one screen row until the caller presses a key. State is module-level, one instance each.
#pragma once

#include <cstdint>

#include "klavo/host/abi.h"

constexpr int LineCount = 200;  // LineTable entries; 0 is never filled, 1..199 take the file's lines
constexpr int LineSize = 255;   // bytes per line buffer
constexpr int LineLength = LineSize - 1;
constexpr int FileNameSize = 85;
constexpr int PathSize = 255;
constexpr int HeaderRoom = LineSize - 1 - 5;  // longest header that still takes " 1234"

// Start-up and command line.
extern char* LineTable[LineCount];
extern int16_t YPos;
extern int16_t MaxRandom;
extern int16_t FileNumber;
extern char FileName[FileNameSize];
extern char Path[PathSize];
extern HostFile* AnimationFile;

// Playback.
extern int16_t LastFrame;
extern uint8_t PingPong;
extern int16_t FramePause;  // 10 ms units; 20 from load, never reset by a run
extern int16_t XPos;
extern int16_t FramePosition;

// Reads the open AnimationFile into LineTable, closes it, settles the play from line 1 and plays until a key.
void PlayAnimation();
