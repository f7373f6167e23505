// The software interrupts a program calls: the keyboard BIOS (INT 16h) and DOS (INT 21h);
// the video BIOS (INT 10h) is VideoBios.
#include <cstring>

#include "pc/runtime/runtime.h"

namespace pc {
namespace {
constexpr uint16_t kZero = 0x0040;  // the zero flag in Registers::flags
void SetCarry(dos::Registers& r, bool on) {
  r.flags = static_cast<uint16_t>(on ? r.flags | dos::kCarry : r.flags & ~dos::kCarry);
}
void SetZero(dos::Registers& r, bool on) {
  r.flags = static_cast<uint16_t>(on ? r.flags | kZero : r.flags & ~kZero);
}
}  // namespace

void Runtime::Interrupt(uint8_t n, dos::Registers& r) {
  Service();
  if (trace_) [[unlikely]] trace_->Interrupt(machine_.NowNs(), n, r);
  switch (n) {
    case 0x10: videoBios_.Call(r); break;
    case 0x16: Int16(r); break;
    case 0x21: Int21(r); break;
    default: machine_.CallVector(n); break;  // a vector of the program's own, or the BIOS tick
  }
}

void Runtime::Int16(dos::Registers& r) {
  const uint8_t ah = dos::Hi(r.ax);
  switch (ah) {
    case 0x00:
    case 0x10:
      while (biosKeyboard_.Empty()) machine_.WaitForEvent();
      r.ax = *biosKeyboard_.Pop(ah == 0x10);
      break;
    case 0x01:
    case 0x11: {
      const auto key = biosKeyboard_.Peek(ah == 0x11);
      SetZero(r, !key);
      if (key) r.ax = *key;
      break;
    }
    case 0x02:
    case 0x12:
      r.ax = static_cast<uint16_t>((ah == 0x12 ? 0 : r.ax & 0xFF00) | biosKeyboard_.ShiftFlags());
      break;
    case 0x05:
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (biosKeyboard_.Push(r.cx) ? 0 : 1));
      break;
    default: break;
  }
}

uint8_t Runtime::DosReadChar(bool wait) {
  if (dosScanPending_) {
    dosScanPending_ = false;
    return dosPendingScan_;
  }
  if (!wait && biosKeyboard_.Empty()) return 0;
  while (biosKeyboard_.Empty()) machine_.WaitForEvent();
  const uint16_t word = *biosKeyboard_.Pop(false);
  const uint8_t ascii = dos::Lo(word);
  if (ascii == 0 && word != 0) {  // an extended key: 0 now, its scan code next time
    dosPendingScan_ = dos::Hi(word);
    dosScanPending_ = true;
  }
  return word == 0 ? 3 : ascii;  // Ctrl-Break's empty word reads as Ctrl-C
}

void Runtime::DosInput(uint8_t function, dos::Registers& r) {
  switch (function) {
    case 0x01: {  // read with echo
      const uint8_t c = DosReadChar(true);
      videoBios_.Teletype(c, 0x07);
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | c);
      break;
    }
    case 0x06:  // direct console I/O: DL = FFh reads without waiting
      if (dos::Lo(r.dx) == 0xFF) {
        const bool ready = dosScanPending_ || !biosKeyboard_.Empty();
        SetZero(r, !ready);
        r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (ready ? DosReadChar(false) : 0));
      } else {
        videoBios_.Teletype(dos::Lo(r.dx), 0x07);
      }
      break;
    case 0x07:
    case 0x08:
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | DosReadChar(true));
      break;
    case 0x0A: {  // buffered line input into DS:DX: [0] room, [1] count, then the line and CR
      if (r.dsDx == nullptr) break;
      auto* buf = static_cast<uint8_t*>(const_cast<void*>(r.dsDx));  // DOS fills the caller's buffer
      const uint8_t room = buf[0];
      if (room == 0) break;
      uint8_t count = 0;
      for (;;) {
        const uint8_t c = DosReadChar(true);
        if (c == 0) {  // extended keys take no part in a line
          DosReadChar(true);
          continue;
        }
        if (c == '\r') break;
        if (c == 8) {
          if (count > 0) {
            --count;
            for (const uint8_t e : {uint8_t{8}, uint8_t{' '}, uint8_t{8}}) videoBios_.Teletype(e, 0x07);
          }
          continue;
        }
        if (count + 1 >= room) continue;  // the last place is the CR's
        buf[2 + count++] = c;
        videoBios_.Teletype(c, 0x07);
      }
      buf[1] = count;
      buf[2 + count] = '\r';
      videoBios_.Teletype('\r', 0x07);
      break;
    }
    default: break;
  }
}

void Runtime::DosOutput(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) videoBios_.Teletype(data[i], 0x07);
}

void Runtime::Int21(dos::Registers& r) {
  const uint8_t ah = dos::Hi(r.ax), al = dos::Lo(r.ax);
  const auto result = [&r](DosFiles::Result res) {
    SetCarry(r, !res.ok);
    r.ax = res.value;
  };
  switch (ah) {
    case 0x02: videoBios_.Teletype(dos::Lo(r.dx), 0x07); break;
    case 0x0C:
      biosKeyboard_.Flush();
      dosScanPending_ = false;
      if (al == 0x01 || al == 0x06 || al == 0x07 || al == 0x08 || al == 0x0A) DosInput(al, r);
      break;
    case 0x01:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0A: DosInput(ah, r); break;
    case 0x25: machine_.SetVector(al, r.vector); break;
    case 0x35: r.vector = machine_.Vector(al); break;
    case 0x30: r.ax = 0x0005; break;  // DOS 5.0
    case 0x3C: result(files_.Create(static_cast<const char*>(r.dsDx))); break;
    case 0x3D: result(files_.Open(static_cast<const char*>(r.dsDx), al)); break;
    case 0x3E:
      if (r.bx < DosFiles::kFirstHandle) {
        SetCarry(r, false);  // the standard handles
      } else {
        result(files_.Close(r.bx));
      }
      break;
    case 0x3F:  // DOS fills the caller's buffer
      result(files_.Read(r.bx, const_cast<void*>(r.dsDx), r.cx));
      break;
    case 0x40:
      if (r.bx == 1 || r.bx == 2) {  // standard output and error: the console device
        if (r.dsDx != nullptr) DosOutput(static_cast<const uint8_t*>(r.dsDx), r.cx);
        SetCarry(r, false);
        r.ax = r.dsDx != nullptr ? r.cx : 0;
      } else {
        result(files_.Write(r.bx, r.dsDx, r.cx));
      }
      break;
    case 0x41: result(files_.Delete(static_cast<const char*>(r.dsDx))); break;
    case 0x56: result(files_.Rename(static_cast<const char*>(r.dsDx), static_cast<const char*>(r.esDi))); break;
    case 0x68:
      if (r.bx < DosFiles::kFirstHandle) {
        SetCarry(r, false);  // devices have nothing to commit
      } else {
        result(files_.Commit(r.bx));
      }
      break;
    case 0x4C: Halt(al);
    default:
      SetCarry(r, true);
      r.ax = dos::kInvalidFunction;
      break;
  }
}

}  // namespace pc
