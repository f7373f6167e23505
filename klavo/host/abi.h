/* The contract between a door module and the BBS host that loads it.
 *
 * This header is all a host needs: the layout of the exported `ModuleHeader`, the slot number and C signature
 * of every service the module calls, the data block entries the module reads, and the fixed record offsets.
 * It holds nothing of the door's insides. Plain C so that a host in either language can include it.
 *
 * Loading, in this order:
 *   1. dlopen the module file and dlsym "ModuleHeader" (a struct ModuleHeaderRecord).
 *   2. Check `hostSlot.signature` starts with "PB" (ModuleHeaderSignatureOk) and `version` is 210.
 *   3. Store a function address in every one of the 256 `hostCallTable` slots (each reads kHostCallPlaceholder
 *      until then) and a data address in the entries of `hostDataBlock` (each reads kHostDataPlaceholder).
 *      A slot the host does not offer should still get a function, e.g. one that reports the slot and returns 0.
 *   4. Store the host's context in `hostSlot.context` (this overwrites "PB"); every service receives it back as
 *      its first argument.
 *   5. Call `startupRunner()`, then `moduleEntry(argc, argv)` (argv[0] is the module's name, argv[1] onward the
 *      door's words, argv[argc] a null pointer); it returns 0 however the door ends. Then call `exitRunner()`.
 * The module runs on the host's thread and stack and calls back into the host only through the table.
 */
#ifndef KLAVO_HOST_ABI_H
#define KLAVO_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opaque types owned by the host ----------------------------------------------------------------------- */

/* The host's own state; the module only passes the pointer back. */
typedef struct HostContext HostContext;
/* An open file of the host; the module only passes the pointer back. */
typedef struct HostFile HostFile;

/* ---- The module header ------------------------------------------------------------------------------------ */

enum {
  kModuleVersion = 210,                  /* interface 2.10 */
  kHostCallSlots = 256,                  /* entries of hostCallTable */
  kHostDataEntries = 36,                 /* entries of hostDataBlock */
};

/* What every slot / entry reads before the host fills it (values of the module file). */
#define kHostCallPlaceholder ((uintptr_t)0x87654321u)
#define kHostDataPlaceholder ((uintptr_t)0xABCDABCDu)

/* Reads "PB" (then zero bytes) in the module file; the host overwrites it with its context pointer. */
typedef union ModuleHostSlot {
  char signature[sizeof(HostContext*)];
  HostContext* context;
} ModuleHostSlot;

/* The exported object "ModuleHeader", fields in this order. */
typedef struct ModuleHeaderRecord {
  void (*exitRunner)(void);                     /* ExitRunner: runs the module's exit list */
  void (*startupRunner)(void);                  /* StartupRunner: runs the module's start-up list */
  ModuleHostSlot hostSlot;                      /* "PB" in the file; the host's context once loaded */
  int (*moduleEntry)(int argc, char** argv);    /* ModuleEntry: runs the door, returns 0 */
  uintptr_t* hostCallTable;                     /* HostCallTable: kHostCallSlots function addresses */
  uintptr_t* hostDataBlock;                     /* HostDataBlock: kHostDataEntries data addresses */
  uint16_t version;                             /* kModuleVersion */
} ModuleHeaderRecord;

/* True when the header's slot still carries the module file's "PB". */
static inline int ModuleHeaderSignatureOk(const ModuleHeaderRecord* header) {
  return header->hostSlot.signature[0] == 'P' && header->hostSlot.signature[1] == 'B';
}

/* ---- Data block entries (read by the module, never written) ------------------------------------------------- */

enum {
  kDataCurrentUser = 0,    /* unsigned char[kUserRecordSize]: the caller's user record */
  kDataHostHomeDir = 14,   /* const char*: the host's home directory, DOS style, ending in a backslash */
  kDataHostSettings = 15,  /* the host's settings record; see kSettingsUserDirOffset */
};

/* kDataHostOwnServices: an entry the module kit leaves unused. A host of this family points it at its
 * HostOwnServices record (below); any other value there (the placeholder, null, a host's other data) means the
 * host offers none of them. */
enum { kDataHostOwnServices = 35 };

enum {
  kUserRecordSize = 1500,        /* one user record, in memory and in the host's user file */
  kUserFlagsOffset = 604,        /* userFlags: 32 bits, little-endian */
  kUserAttributesOffset = 608,   /* userAttributes: 32 bits, little-endian; bits below */
  kSettingsUserDirOffset = 239,  /* HostSettings: zero-terminated user-file directory, no trailing backslash */
};

enum {
  kUserAttributeDeleted = 0x1,   /* the record counts as absent to the user searches */
  kUserAttributeAnsi = 0x2,      /* the caller takes ANSI; without it the unit's start ends the module */
};

/* ---- Services: slot numbers ------------------------------------------------------------------------------- */

enum HostSlot {
  kHostDivideLong = 1,
  kHostShiftLeftLong = 5,
  kHostShiftRightLong = 6,
  kHostShiftLong = 7,
  kHostOpenFile = 9,
  kHostFilePosition = 12,
  kHostReadFileByte = 14,
  kHostCloseFile = 16,
  kHostReadFileChar = 18,
  kHostPrint = 27,
  kHostFormat = 31,
  kHostEndOfFile = 38,
  kHostToUpper = 50,
  kHostParseInt = 73,
  kHostRandom = 76,
  kHostAllocItems = 78,
  kHostFree = 79,
  kHostAlloc = 80,
  kHostCopyString = 89,
  kHostAppendString = 91,
  kHostAppendChars = 92,
  kHostStringLength = 105,
  kHostCompareStrings = 108,
  kHostTime = 118,
  kHostLocalTime = 122,
  kHostDelay = 127,
  kHostMenuFunction = 131,
  kHostInstallHook = 146,
  kHostEndShow = 147,
  kHostBeginShow = 148,
  kHostShowFile = 160,
  kHostReadUserRecord = 163,
  kHostPollKey = 179,
  kHostClearToEol = 192,
};

/* ---- Services: signatures ----------------------------------------------------------------------------------
 * Every service takes the host's context first. Strings are zero-terminated, code page 437. "16-bit" and
 * "32-bit" values keep their DOS widths. The module relies only on what each comment names.
 */

/* Broken-down local time; the module reads only `seconds`. */
typedef struct HostBrokenTime {
  int16_t seconds;   /* 0..59 */
  int16_t minutes;
  int16_t hours;
  int16_t day;       /* 1..31 */
  int16_t month;     /* 0..11 */
  int16_t year;      /* years since 1900 */
  int16_t weekDay;
  int16_t yearDay;
  int16_t isDst;
} HostBrokenTime;

/* A keyboard hook of kind kHookKeyboard: gets a BIOS key code (scan code high, character low);
 * returns 1 when it took the key, 0 otherwise. */
typedef int16_t (*HostKeyHook)(uint16_t key);
enum { kHookKeyboard = 6 };

/* Menu functions of kHostMenuFunction used by the module. */
enum {
  kMenuSetSwitch = 20,   /* data "ON /Q" or "OFF /Q" */
  kMenuShowAnsi = 39,    /* data: an ANSI file name; shows it to the caller, returns when done */
};

/* 1: a / b */
typedef int32_t (*HostDivideLongFn)(HostContext* context, int32_t a, int32_t b);
/* 5: v << n */
typedef uint32_t (*HostShiftLeftLongFn)(HostContext* context, uint32_t v, uint16_t n);
/* 6: v >> n (the module keeps the low 24 bits) */
typedef uint32_t (*HostShiftRightLongFn)(HostContext* context, uint32_t v, uint16_t n);
/* 7: v << n; the module calls it as (1, 32 - i) for the mask of bit 32 - i */
typedef uint32_t (*HostShiftLongFn)(HostContext* context, uint32_t v, uint16_t n);
/* 9: mode "r" (DOS text: CR LF reads as LF, Ctrl-Z ends the file) or "rb"; null when it cannot be opened */
typedef HostFile* (*HostOpenFileFn)(HostContext* context, const char* path, const char* mode);
/* 12: offset of the next byte */
typedef int32_t (*HostFilePositionFn)(HostContext* context, HostFile* file);
/* 14: next byte 0..255; -1 once a read meets the end */
typedef int16_t (*HostReadFileByteFn)(HostContext* context, HostFile* file);
/* 16: closes the file; the result is not used */
typedef int16_t (*HostCloseFileFn)(HostContext* context, HostFile* file);
/* 18: next character 0..255; -1 once a read meets the end */
typedef int16_t (*HostReadFileCharFn)(HostContext* context, HostFile* file);
/* 27: printf-style output to the caller's terminal, ANSI sequences passed through unchanged */
typedef int (*HostPrintFn)(HostContext* context, const char* format, ...);
/* 31: sprintf-style into buffer (no size is passed); the module makes sure the text fits before it calls */
typedef int (*HostFormatFn)(HostContext* context, char* buffer, const char* format, ...);
/* 38: non-zero once a read has met the end of the file */
typedef int16_t (*HostEndOfFileFn)(HostContext* context, HostFile* file);
/* 50: upper-case form of the character */
typedef int16_t (*HostToUpperFn)(HostContext* context, int16_t c);
/* 73: leading blanks skipped, optional sign, digits up to the first non-digit; 0 without digits */
typedef int16_t (*HostParseIntFn)(HostContext* context, const char* text);
/* 76: non-negative pseudo-random number (0..32767) */
typedef int16_t (*HostRandomFn)(HostContext* context);
/* 78: block of count * size bytes, null when short */
typedef void* (*HostAllocItemsFn)(HostContext* context, uint16_t count, uint16_t size);
/* 79: gives back a block of kHostAlloc / kHostAllocItems */
typedef void (*HostFreeFn)(HostContext* context, void* block);
/* 80: writable block of size bytes, null when short */
typedef void* (*HostAllocFn)(HostContext* context, uint16_t size);
/* 89: strcpy; returns destination */
typedef char* (*HostCopyStringFn)(HostContext* context, char* destination, const char* source);
/* 91: strcat; returns destination */
typedef char* (*HostAppendStringFn)(HostContext* context, char* destination, const char* source);
/* 92: strncat (at most n characters appended, then a terminator); returns destination */
typedef char* (*HostAppendCharsFn)(HostContext* context, char* destination, const char* source, uint16_t n);
/* 105: strlen */
typedef uint16_t (*HostStringLengthFn)(HostContext* context, const char* text);
/* 108: 0 when the texts match (case rule is the host's) */
typedef int16_t (*HostCompareStringsFn)(HostContext* context, const char* a, const char* b);
/* 118: calendar time (seconds); stored in *destination too when not null */
typedef int32_t (*HostTimeFn)(HostContext* context, int32_t* destination);
/* 122: local broken-down time of *time, in a record the host owns */
typedef HostBrokenTime* (*HostLocalTimeFn)(HostContext* context, const int32_t* time);
/* 127: waits the given milliseconds */
typedef void (*HostDelayFn)(HostContext* context, int32_t milliseconds);
/* 131: runs a menu function (kMenuSetSwitch, kMenuShowAnsi) with its data text; returns when done */
typedef int16_t (*HostMenuFunctionFn)(HostContext* context, int16_t function, const char* data);
/* 146: installs a hook (kind kHookKeyboard); moduleData identifies the module and may be ignored */
typedef void (*HostInstallHookFn)(HostContext* context, int16_t kind, HostKeyHook hook, void* moduleData);
/* 147: after the host has shown a file */
typedef void (*HostEndShowFn)(HostContext* context);
/* 148: before the host shows a file */
typedef void (*HostBeginShowFn)(HostContext* context);
/* 160: shows a file to the caller; second is an empty text */
typedef int16_t (*HostShowFileFn)(HostContext* context, const char* name, const char* second);
/* 163: reads user record `index` (from 0) into buffer[kUserRecordSize] */
typedef int16_t (*HostReadUserRecordFn)(HostContext* context, void* buffer, int32_t index);
/* 179: waiting key byte (low 8 bits count), 0 when none; never waits */
typedef int16_t (*HostPollKeyFn)(HostContext* context);
/* 192: clears the caller's line from the cursor on */
typedef void (*HostClearToEolFn)(HostContext* context);

/* ---- The host's own services ------------------------------------------------------------------------------
 * Two PC services that a DOS module reached by interrupt, not through the call table: the BIOS's store of a
 * keystroke in its keyboard buffer (INT 16h function 05h) and DOS's flush of its type-ahead buffer (INT 21h
 * function 0Ch). A host offers them in one record that kDataHostOwnServices points at:
 *   - `mark` is kHostOwnServicesMark and `size` is at least the size of the record up to and including a
 *     service for that service to count as offered; a null function is not offered either.
 *   - storeKeystroke puts (scan code, character) at the tail of the host's local keyboard buffer, which holds
 *     kHostKeystrokeBufferKeys keystrokes as the BIOS's does, and returns 0; with the buffer full the keystroke
 *     is dropped and 1 returned. The host reads these keystrokes as local keys, ahead of the terminal's.
 *   - flushTypeAhead empties that buffer. `inputFunction` is the DOS input function to run afterwards; the
 *     module passes 02h, which names none, so nothing is read, and a host need run none.
 * A host that offers neither leaves the entry as it is: the module then drops stuffed keys and its flush does
 * nothing.
 */
#define kHostOwnServicesMark ((uint32_t)0x4E574F48u) /* "HOWN" in memory */
enum { kHostKeystrokeBufferKeys = 15 };

typedef uint8_t (*HostStoreKeystrokeFn)(HostContext* context, uint8_t scanCode, uint8_t character);
typedef void (*HostFlushTypeAheadFn)(HostContext* context, uint8_t inputFunction);

typedef struct HostOwnServices {
  uint32_t mark;                        /* kHostOwnServicesMark */
  uint32_t size;                        /* sizeof(HostOwnServices) as the host was built */
  HostStoreKeystrokeFn storeKeystroke;  /* INT 16h 05h */
  HostFlushTypeAheadFn flushTypeAhead;  /* INT 21h 0Ch */
} HostOwnServices;

#ifdef __cplusplus
}
#endif

#endif /* KLAVO_HOST_ABI_H */
