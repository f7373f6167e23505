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

// Length of text, looking at no more than limit bytes (limit when it is longer).
int BoundedLength(const char* text, int limit);

// ---- Keyboard -------------------------------------------------------------------------------------------------
// Key codes: a plain character as its byte widened signed (0xE1 reads 0xFFE1); extended keys scan code << 8.
// 0: no key.
constexpr uint16_t KeyF1 = 0x3B00, KeyHome = 0x4700, KeyUp = 0x4800, KeyPgUp = 0x4900, KeyLeft = 0x4B00,
                   KeyRight = 0x4D00, KeyEnd = 0x4F00, KeyDown = 0x5000, KeyPgDn = 0x5100;

// The one key KeyHook keeps for ReadKey: a second key taken before ReadKey delivers the first replaces it.
extern uint8_t HookKeyPending;
extern uint16_t HookKey;

// Installs KeyHook as the host's keyboard hook, then ends the module when the caller lacks bit 1 of
// userAttributes.
void UnitStart();
// Called by the host with a BIOS key code; takes (1) the nine keys of the table above, leaves (0) all others.
int16_t KeyHook(uint16_t key);
// One key from the caller (ESC "[" letter sequences decoded), else the waiting hook key, else 0. Never waits
// but for the byte after an ESC (up to 1000 polls).
uint16_t ReadKey();
// ReadKey with A/H, B/P, C/M and D/K folded into Up, Down, Right and Left.
uint16_t ReadArrowKey();
// Characters into the local keyboard buffer (scan code 0); a full buffer drops them.
void StuffKey(uint8_t character);
void StuffString(const char* s);
void StuffLine(const char* s);  // and a carriage return
// Empties DOS's type-ahead buffer.
void FlushKeyboard();

// ---- User lookup and file utilities ---------------------------------------------------------------------------
// Hex digits by the DOS unit's rule (no character is rejected; a letter past F is a digit of 16 or more).
// At most the first 4 (8) characters count; a shorter text counts the characters it has.
uint16_t HexToWord(const char* s);
uint32_t HexToLong(const char* s);
// Upper-cases the first n characters of s (all of them when n is 0), never past its end.
void UpperCase(char* s, uint16_t n);
// 1 when the file can be opened, else 0.
uint8_t FileExists(const char* path);
// A little-endian 32-bit value of the next four bytes.
uint32_t ReadLong(HostFile* file);
// The CRC-32 (reflected, preset all ones, no final inversion) of the name upper-cased; at most its first 99
// characters count.
uint32_t NameCrc(const char* name);
// Record index (from 0) of the user index's first entry whose name or alias checksum matches; -1 when none.
// FindUserCrc looks at both fields and reads no record; the others pass over records marked deleted (bit 0 of
// userAttributes). A name longer than 99 characters is no user's: -1. A missing index: -1.
int32_t FindUserCrc(const char* name);
int32_t FindUserByName(const char* name);
int32_t FindUserByAlias(const char* name);
int32_t FindUser(const char* name);  // by name, else by alias
// 0 when some line of the file below HostHomeDir equals text, 1 when none does, the file is missing, or its path
// would not fit 99 characters.
uint8_t FindLineInFile(const char* text, const char* fileName);
// 1 when the caller holds none of flags, 0 when at least one.
uint8_t LacksUserFlags(uint32_t flags);

// ---- Screen ---------------------------------------------------------------------------------------------------
// Blanks rows 1..24 in 24 steps of 70 ms: top down (effect 0), bottom up (1) or scrolled out (2), the effect
// drawn from the host's generator as many times as the current second says; at second 0 it is effect 0.
void WipeScreen();
// One effect of WipeScreen on its own; other numbers do nothing.
void WipeEffect(int16_t effect);
// Has the host show a file, between the begin and end of a show.
void ShowFile(const char* name);
