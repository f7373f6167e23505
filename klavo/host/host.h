// The module's side of the host interface: the header the host fills, the one dispatcher every service call
// goes through, one small stub per service, and the way back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "klavo/host/abi.h"

extern "C" {
// Exported; see abi.h for what the host does with it.
__attribute__((visibility("default"))) extern ModuleHeaderRecord ModuleHeader;
int ModuleEntry(int argc, char** argv);
void StartupRunner();
void ExitRunner();
}

// The door's main operation; ModuleEntry calls it. Defined by the door.
void DoorMain(int argc, char** argv);

// Ends the module from any depth: the host sees ModuleEntry return 0. Frames in between must hold only
// trivially destructible objects (true of all door and unit code).
[[noreturn]] void ExitModule();

// A service slot left unfilled by the host ends the module instead of jumping to the placeholder.
[[noreturn]] void HostSlotMissing();

// The dispatcher: calls slot `slot` as `Fn`, handing it the host's context; the result comes back unchanged.
template <typename Fn, typename... Args>
inline auto HostCall(int slot, Args... args) {
  const uintptr_t entry = ModuleHeader.hostCallTable[slot];
  if (entry == kHostCallPlaceholder || entry == 0) HostSlotMissing();
  return reinterpret_cast<Fn>(entry)(ModuleHeader.hostSlot.context, args...);
}

// Data block entries.
inline const void* HostData(int entry) {
  const uintptr_t value = ModuleHeader.hostDataBlock[entry];
  return value == kHostDataPlaceholder ? nullptr : reinterpret_cast<const void*>(value);
}
inline const unsigned char* CurrentUser() { return static_cast<const unsigned char*>(HostData(kDataCurrentUser)); }
inline const char* HostHomeDir() { return static_cast<const char*>(HostData(kDataHostHomeDir)); }
inline const unsigned char* HostSettings() { return static_cast<const unsigned char*>(HostData(kDataHostSettings)); }

// A 32-bit little-endian field of a host record (userFlags, userAttributes of a user record).
inline uint32_t RecordLong(const unsigned char* record, int offset) {
  const unsigned char* p = record + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The host's own record, when it is one and reaches at least `end` bytes; otherwise null.
inline const HostOwnServices* HostOwn(std::size_t end) {
  const auto* own = static_cast<const HostOwnServices*>(HostData(kDataHostOwnServices));
  if (own == nullptr || own->mark != kHostOwnServicesMark || own->size < end) return nullptr;
  return own;
}

// ---- One stub per service ---------------------------------------------------------------------------------

inline int32_t HostDivideLong(int32_t a, int32_t b) { return HostCall<HostDivideLongFn>(kHostDivideLong, a, b); }
inline uint32_t HostShiftLeftLong(uint32_t v, uint16_t n) {
  return HostCall<HostShiftLeftLongFn>(kHostShiftLeftLong, v, n);
}
inline uint32_t HostShiftRightLong(uint32_t v, uint16_t n) {
  return HostCall<HostShiftRightLongFn>(kHostShiftRightLong, v, n);
}
inline uint32_t HostShiftLong(uint32_t v, uint16_t n) { return HostCall<HostShiftLongFn>(kHostShiftLong, v, n); }
inline HostFile* HostOpenFile(const char* path, const char* mode) {
  return HostCall<HostOpenFileFn>(kHostOpenFile, path, mode);
}
inline int32_t HostFilePosition(HostFile* file) { return HostCall<HostFilePositionFn>(kHostFilePosition, file); }
inline int16_t HostReadFileByte(HostFile* file) { return HostCall<HostReadFileByteFn>(kHostReadFileByte, file); }
inline int16_t HostCloseFile(HostFile* file) { return HostCall<HostCloseFileFn>(kHostCloseFile, file); }
inline int16_t HostReadFileChar(HostFile* file) { return HostCall<HostReadFileCharFn>(kHostReadFileChar, file); }
template <typename... Args>
inline int HostPrint(const char* format, Args... args) {
  return HostCall<HostPrintFn>(kHostPrint, format, args...);
}
template <typename... Args>
inline int HostFormat(char* buffer, const char* format, Args... args) {
  return HostCall<HostFormatFn>(kHostFormat, buffer, format, args...);
}
inline int16_t HostEndOfFile(HostFile* file) { return HostCall<HostEndOfFileFn>(kHostEndOfFile, file); }
inline int16_t HostToUpper(int16_t c) { return HostCall<HostToUpperFn>(kHostToUpper, c); }
inline int16_t HostParseInt(const char* text) { return HostCall<HostParseIntFn>(kHostParseInt, text); }
inline int16_t HostRandom() { return HostCall<HostRandomFn>(kHostRandom); }
inline void* HostAllocItems(uint16_t count, uint16_t size) {
  return HostCall<HostAllocItemsFn>(kHostAllocItems, count, size);
}
inline void HostFree(void* block) { HostCall<HostFreeFn>(kHostFree, block); }
inline void* HostAlloc(uint16_t size) { return HostCall<HostAllocFn>(kHostAlloc, size); }
inline char* HostCopyString(char* destination, const char* source) {
  return HostCall<HostCopyStringFn>(kHostCopyString, destination, source);
}
inline char* HostAppendString(char* destination, const char* source) {
  return HostCall<HostAppendStringFn>(kHostAppendString, destination, source);
}
inline char* HostAppendChars(char* destination, const char* source, uint16_t n) {
  return HostCall<HostAppendCharsFn>(kHostAppendChars, destination, source, n);
}
inline uint16_t HostStringLength(const char* text) { return HostCall<HostStringLengthFn>(kHostStringLength, text); }
inline int16_t HostCompareStrings(const char* a, const char* b) {
  return HostCall<HostCompareStringsFn>(kHostCompareStrings, a, b);
}
inline int32_t HostTime(int32_t* destination) { return HostCall<HostTimeFn>(kHostTime, destination); }
inline HostBrokenTime* HostLocalTime(const int32_t* time) { return HostCall<HostLocalTimeFn>(kHostLocalTime, time); }
inline void HostDelay(int32_t milliseconds) { HostCall<HostDelayFn>(kHostDelay, milliseconds); }
inline int16_t HostMenuFunction(int16_t function, const char* data) {
  return HostCall<HostMenuFunctionFn>(kHostMenuFunction, function, data);
}
inline void HostInstallHook(int16_t kind, HostKeyHook hook, void* moduleData) {
  HostCall<HostInstallHookFn>(kHostInstallHook, kind, hook, moduleData);
}
inline void HostEndShow() { HostCall<HostEndShowFn>(kHostEndShow); }
inline void HostBeginShow() { HostCall<HostBeginShowFn>(kHostBeginShow); }
inline int16_t HostShowFile(const char* name, const char* second) {
  return HostCall<HostShowFileFn>(kHostShowFile, name, second);
}
inline int16_t HostReadUserRecord(void* buffer, int32_t index) {
  return HostCall<HostReadUserRecordFn>(kHostReadUserRecord, buffer, index);
}
inline int16_t HostPollKey() { return HostCall<HostPollKeyFn>(kHostPollKey); }
inline void HostClearToEol() { HostCall<HostClearToEolFn>(kHostClearToEol); }

// ---- The two PC services, through the host's own record ----------------------------------------------------
// Not offered: the keystroke is dropped, the flush does nothing.

// INT 16h function 05h: store a keystroke in the keyboard buffer. The result (1: buffer full) is the BIOS's.
inline uint8_t BiosStoreKeystroke(uint8_t scanCode, uint8_t character) {
  const HostOwnServices* own = HostOwn(offsetof(HostOwnServices, storeKeystroke) + sizeof(HostStoreKeystrokeFn));
  if (own == nullptr || own->storeKeystroke == nullptr) return 1;
  return own->storeKeystroke(ModuleHeader.hostSlot.context, scanCode, character);
}
// INT 21h function 0Ch: empty the type-ahead buffer, then run input function `inputFunction` (none for 02h).
inline void DosFlushTypeAhead(uint8_t inputFunction) {
  const HostOwnServices* own = HostOwn(offsetof(HostOwnServices, flushTypeAhead) + sizeof(HostFlushTypeAheadFn));
  if (own == nullptr || own->flushTypeAhead == nullptr) return;
  own->flushTypeAhead(ModuleHeader.hostSlot.context, inputFunction);
}
