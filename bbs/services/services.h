// The services behind the call table's slots, grouped as the table groups them. Each takes the context
// first; the printf-like ones take the arguments after their format as FormatArgs.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "bbs/host_context.h"
#include "klavo/host/abi.h"

namespace bbs {

// The arguments after a printf-like service's format, as its entry received them.
struct FormatArgs {
  va_list list;
};

// Arithmetic: what a 16-bit compiler's runtime did for longs, and the random numbers.
int32_t DivideLong(HostContext*, int32_t a, int32_t b);
uint32_t ShiftLeftLong(HostContext*, uint32_t v, uint16_t n);
uint32_t ShiftRightLong(HostContext*, uint32_t v, uint16_t n);
int16_t Random(HostContext* c);

// Files: the home directory's files, read only.
HostFile* OpenFile(HostContext* c, const char* path, const char* mode);
int32_t FilePosition(HostContext* c, HostFile* f);
int16_t ReadFileChar(HostContext* c, HostFile* f);
int16_t CloseFile(HostContext* c, HostFile* f);
int16_t EndOfFile(HostContext* c, HostFile* f);

// Output to the caller, and text formatted into the module's memory.
int Print(HostContext* c, const char* format, FormatArgs& args);
int Format(HostContext* c, char* buffer, const char* format, FormatArgs& args);
void ClearToEol(HostContext* c);

// Strings.
int16_t ToUpper(HostContext*, int16_t ch);
int16_t ParseInt(HostContext*, const char* text);
char* CopyString(HostContext* c, char* destination, const char* source);
char* AppendString(HostContext* c, char* destination, const char* source);
char* AppendChars(HostContext* c, char* destination, const char* source, uint16_t n);
uint16_t StringLength(HostContext*, const char* text);
int16_t CompareStrings(HostContext*, const char* a, const char* b);

// Memory: blocks counted against --heap.
void* AllocItems(HostContext* c, uint16_t count, uint16_t size);
void* Alloc(HostContext* c, uint16_t size);
void Free(HostContext* c, void* block);

// Time: the door's clock and its pauses.
int32_t Time(HostContext* c, int32_t* destination);
HostBrokenTime* LocalTime(HostContext* c, const int32_t* t);
void Delay(HostContext* c, int32_t milliseconds);

// Keys and hooks, with the host's own keyboard-buffer services (reached outside the call table).
int16_t PollKey(HostContext* c);
void InstallHook(HostContext* c, int16_t kind, HostKeyHook hook, void*);
uint8_t StoreKeystroke(HostContext* c, uint8_t scan, uint8_t character);
void FlushTypeAhead(HostContext* c, uint8_t input_function);

// Users.
int16_t ReadUserRecordService(HostContext* c, void* buffer, int32_t index);

// Shows of ANSI and text files, and the menu functions.
int16_t MenuFunction(HostContext* c, int16_t function, const char* data);
void BeginShow(HostContext* c);
void EndShow(HostContext* c);
int16_t ShowFileService(HostContext* c, const char* name, const char* second);

}  // namespace bbs
