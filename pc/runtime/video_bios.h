// The video BIOS (INT 10h) of a VGA in colour text mode 3: mode set, cursor shape with the
// CGA cursor emulation, cursor position, character read, mode query, font load, teletype.
#pragma once
#include <array>
#include <cstdint>

#include "pc/dos.h"

namespace pc {

class Vga;

class VideoBios {
 public:
  static constexpr uint16_t kDefaultCursorShape = 0x0607;
  static constexpr int kColumns = 80, kRows = 25;

  explicit VideoBios(Vga& vga) : vga_(vga) {}

  void Call(dos::Registers& r);

  void SetMode(uint8_t mode);
  void SetCursorShape(uint16_t shape);
  uint16_t CursorShape() const { return shape_; }
  void SetCursor(uint8_t page, uint8_t row, uint8_t column);
  uint8_t CursorRow(uint8_t page = 0) const { return cursor_[page & 7].row; }
  uint8_t CursorColumn(uint8_t page = 0) const { return cursor_[page & 7].column; }
  uint8_t Mode() const { return mode_; }
  void Teletype(uint8_t ch, uint8_t attr);  // INT 10h 0Eh on page 0; attr for new lines

 private:
  struct Position {
    uint8_t row = 0, column = 0;
  };
  void ScrollPageUp(uint8_t attr);

  Vga& vga_;
  uint8_t mode_ = 3;
  uint16_t shape_ = kDefaultCursorShape;
  std::array<Position, 8> cursor_{};
};

}  // namespace pc
