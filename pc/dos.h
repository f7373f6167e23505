// The program's view of its PC: ports, software interrupts, video memory, interrupt
// vectors, the runtime's console unit and its exit procedures. A DOS program includes
// this header and nothing else of the stand-in PC.
#pragma once
#include <cstdint>
#include <string_view>

namespace dos {

// Register record for a software interrupt. Pointers that real mode would pass as
// segment:offset pairs travel in the pointer fields.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  uint16_t flags = 0;                  // bit 0: carry, set by a service that failed
  const void* esBp = nullptr;          // ES:BP, e.g. the font table of INT 10h AX=1100h
  const void* dsDx = nullptr;          // DS:DX, e.g. a file name or a write buffer of INT 21h
  const void* esDi = nullptr;          // ES:DI, e.g. the new name of INT 21h 56h
  void (*vector)() = nullptr;          // ES:BX of INT 21h 35h, DS:DX of INT 21h 25h
};
constexpr uint16_t kCarry = 0x0001;

inline uint8_t Hi(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t Lo(uint16_t w) { return static_cast<uint8_t>(w & 0xFF); }
inline uint16_t Word(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

// DOS error codes: AX after an INT 21h call that failed with the carry set.
constexpr uint16_t kInvalidFunction = 0x01, kFileNotFound = 0x02, kPathNotFound = 0x03,
                   kTooManyOpenFiles = 0x04, kAccessDenied = 0x05, kInvalidHandle = 0x06,
                   kInvalidAccessCode = 0x0C, kNotSameDevice = 0x11, kWriteProtected = 0x13,
                   kWriteFault = 0x1D, kGeneralFailure = 0x1F, kDiskFull = 0x27;

// What a DOS file name's base name or extension cannot hold: control codes and these
// (the dot only parts base name and extension).
constexpr std::string_view kNameForbidden = "\"*+,./:;<=>?[\\]|";
inline bool IsNameCharacter(uint8_t c) { return c >= 0x20 && kNameForbidden.find(static_cast<char>(c)) == std::string_view::npos; }

// Port I/O: each access is one ISA bus cycle.
uint8_t InPortB(uint16_t port);
void OutPortB(uint16_t port, uint8_t value);
uint16_t InPortW(uint16_t port);
void OutPortW(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1

// Software interrupt n (0x10 video BIOS, 0x16 keyboard BIOS, 0x21 DOS).
// DOS's file services work on the current directory and match names without regard to
// case: 3Ch create (replacing), 3Dh open (AL 0 read, 1 write, 2 both), 3Eh close, 3Fh read,
// 40h write (a full disk gives a short count), 41h delete, 56h rename (DS:DX to ES:DI),
// 68h commit (the file's data reaches the disk). A file without write permission is
// read-only; an entry that is no regular file (a link, a FIFO, a device, a directory) is
// never opened or created over (05h), so no call reaches outside the directory or waits on
// one. One difference from DOS: 56h replaces an existing file of the new name, in
// one step that leaves either the old file or the new one, where DOS refuses with 05h;
// it still refuses a read-only one.
void Intr(uint8_t n, Registers& r);

// The colour text buffer at segment 0xB800 (32768 bytes).
constexpr uint16_t kVideoSegment = 0xB800;
constexpr uint32_t kVideoSize = 32768;
uint8_t* VideoMemory();

// Command line, as the runtime gives it: ParamStr(0) is the program, 1..ParamCount the words.
int ParamCount();
std::string_view ParamStr(int i);

// Exit procedures run in reverse order of adding, on every way the program ends.
void AddExitProc(void (*proc)());
// Ends the program with an exit code after running the exit procedures. Does not return.
[[noreturn]] void Halt(uint8_t code);

// The console unit (the runtime's CRT unit). Coordinates are 1-based within the window.
namespace crt {
constexpr uint8_t kBW80 = 2, kCO80 = 3, kMono = 7;
void ClrScr();
void TextColor(uint8_t color);        // 0..15 (+128 blink)
void TextBackground(uint8_t color);   // 0..7
void GotoXY(uint8_t x, uint8_t y);
uint8_t WhereX();
uint8_t WhereY();
void Write(std::string_view text);    // bytes in code page 437
void WriteLn(std::string_view text = {});
char ReadKey();                       // an extended key arrives as 0, then its scan code
bool KeyPressed();
void Delay(uint16_t ms);
void TextMode(uint16_t mode);
void SetCheckBreak(bool on);          // off: Ctrl-Break reads as key code 3
bool CheckBreak();
uint8_t TextAttr();
}  // namespace crt

}  // namespace dos

// A program is its units' start-up steps (run after the runtime's console start-up) and
// its body. Returning from the body is a normal end with exit code 0. The program's own
// executable hands these two to the stand-in PC's launcher.
struct Program {
  void (*unitsInit)();
  void (*body)();
};

// Defined by the program (apply defines it); the executable's main hands it to the PC.
extern const Program kProgram;
