#include "pc/runtime/video_bios.h"

#include <algorithm>
#include <cstring>

#include "pc/rom_font.h"
#include "pc/vga.h"

namespace pc {
namespace {

// The scan lines a VGA BIOS programs for a cursor shape given for the 8-line cells of a
// CGA, in a cell of `height` lines (its CGA cursor emulation). Shapes that do not look
// like CGA shapes pass unchanged.
struct Lines {
  uint8_t start, end;
};
Lines EmulateCgaCursor(uint8_t start, uint8_t end, int height) {
  const int last = height - 1;
  if (start > 0x1F || end > 0x1F) return {start, end};
  if (end < start) {  // a split cursor: from the end line to the bottom
    if (end == 0) return {start, end};
    return {end, static_cast<uint8_t>(last)};
  }
  if (end <= 3) return {start, end};  // fits the top of any cell
  if (start + 2 < end) {              // a block: half or full cell
    return {static_cast<uint8_t>(start > 2 ? (last + 1) / 2 : start), static_cast<uint8_t>(last)};
  }
  // An underline: keep its thickness, moved to the bottom, one line above the last.
  int s = start - end + last, e = last;
  if (last > 12) --s, --e;
  return {static_cast<uint8_t>(s), static_cast<uint8_t>(e)};
}

}  // namespace

void VideoBios::SetMode(uint8_t mode) {
  const bool keepMemory = mode & 0x80;
  mode &= 0x7F;
  std::vector<uint8_t> saved;
  if (keepMemory) saved.assign(vga_.TextMemory(), vga_.TextMemory() + 32768);
  vga_.SetMode3();  // the only mode this adapter has: every mode number gets 80x25 colour text
  if (keepMemory) std::memcpy(vga_.TextMemory(), saved.data(), saved.size());
  mode_ = mode <= 3 ? mode : 3;
  cursor_ = {};
  SetCursorShape(kDefaultCursorShape);
  SetCursor(0, 0, 0);
}

void VideoBios::SetCursorShape(uint16_t shape) {
  shape_ = shape;
  const uint8_t start = dos::Hi(shape), end = dos::Lo(shape);
  Lines lines{static_cast<uint8_t>(start & 0x3F), static_cast<uint8_t>(end & 0x1F)};
  if (!(start & 0x20)) lines = EmulateCgaCursor(start, end, vga_.CharacterHeight());
  vga_.SetCursorShape(lines.start, lines.end);
}

void VideoBios::SetCursor(uint8_t page, uint8_t row, uint8_t column) {
  cursor_[page & 7] = {row, column};
  if ((page & 7) != 0) return;  // only page 0 is ever shown
  const unsigned location = row * static_cast<unsigned>(kColumns) + column;
  vga_.SetCursorLocation(static_cast<uint16_t>(location));
}

void VideoBios::ScrollPageUp(uint8_t attr) {
  uint8_t* mem = vga_.TextMemory();
  constexpr size_t kRow = kColumns * 2;
  std::memmove(mem, mem + kRow, kRow * (kRows - 1));
  for (size_t i = 0; i < kRow; i += 2) {
    mem[kRow * (kRows - 1) + i] = ' ';
    mem[kRow * (kRows - 1) + i + 1] = attr;
  }
}

void VideoBios::Teletype(uint8_t ch, uint8_t attr) {
  uint8_t row = std::min<uint8_t>(cursor_[0].row, kRows - 1);
  uint8_t col = std::min<uint8_t>(cursor_[0].column, kColumns - 1);
  uint8_t* mem = vga_.TextMemory();
  bool newLine = false;
  switch (ch) {
    case 7: break;  // the bell: no speaker here
    case 8:
      if (col > 0) --col;
      break;
    case 10: newLine = true; break;
    case 13: col = 0; break;
    default:
      mem[(row * kColumns + col) * 2] = ch;
      if (++col == kColumns) {
        col = 0;
        newLine = true;
      }
  }
  if (newLine) {
    if (row + 1 < kRows) ++row;
    else ScrollPageUp(attr);
  }
  SetCursor(0, row, col);
}

void VideoBios::Call(dos::Registers& r) {
  using dos::Hi;
  using dos::Lo;
  uint8_t* mem = vga_.TextMemory();
  const auto cell = [&](int page) -> size_t {
    const Position p = cursor_[static_cast<size_t>(page & 7)];
    const size_t row = std::min<size_t>(p.row, kRows - 1), col = std::min<size_t>(p.column, kColumns - 1);
    return (row * kColumns + col) * 2;
  };
  switch (Hi(r.ax)) {
    case 0x00: SetMode(Lo(r.ax)); break;
    case 0x01: SetCursorShape(r.cx); break;
    case 0x02: SetCursor(Hi(r.bx), Hi(r.dx), Lo(r.dx)); break;
    case 0x03: {
      const Position p = cursor_[Hi(r.bx) & 7];
      r.dx = dos::Word(p.row, p.column);
      r.cx = shape_;
      break;
    }
    case 0x08: {  // page 0 is the only page with memory of its own here
      const size_t at = cell(0);
      r.ax = dos::Word(mem[at + 1], mem[at]);
      break;
    }
    case 0x09:    // character and attribute, CX times, cursor unmoved
    case 0x0A: {  // character only
      const size_t at = cell(0);
      const size_t end = std::min<size_t>(at + 2u * r.cx, kColumns * kRows * 2);
      for (size_t i = at; i < end; i += 2) {
        mem[i] = Lo(r.ax);
        if (Hi(r.ax) == 0x09) mem[i + 1] = Lo(r.bx);
      }
      break;
    }
    case 0x0E: Teletype(Lo(r.ax), 0x07); break;
    case 0x0F: r.ax = dos::Word(kColumns, mode_); r.bx = static_cast<uint16_t>(r.bx & 0x00FF); break;
    case 0x11:
      switch (Lo(r.ax)) {
        case 0x00:
        case 0x10:  // user font; the row count is left as it is
          if (r.esBp) vga_.LoadFont(static_cast<const uint8_t*>(r.esBp), r.cx, r.dx, Lo(r.bx), Hi(r.bx));
          break;
        case 0x04:
        case 0x14:  // the ROM's 8x16 font
          vga_.LoadFont(kRomFont8x16, 256, 0, Lo(r.bx), 16);
          break;
        default: break;
      }
      break;
    case 0x12:
      if (Lo(r.bx) == 0x10) r.bx = 0x0003;  // colour adapter, 256 KB
      break;
    case 0x1A:
      if (Lo(r.ax) == 0x00) {
        r.ax = 0x001A;  // supported
        r.bx = 0x0008;  // VGA with a colour display
      }
      break;
    default: break;
  }
}

}  // namespace pc
