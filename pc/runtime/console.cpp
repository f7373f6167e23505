#include "pc/runtime/console.h"

#include <cstring>

#include "pc/runtime/runtime.h"

namespace pc {
namespace {
constexpr int kColumns = VideoBios::kColumns, kRows = VideoBios::kRows;
}

void Console::Startup() {
  VideoBios& bios = runtime_.videoBios();
  const uint8_t mode = bios.Mode();
  if (mode > 3 && mode != 7) bios.SetMode(3);
  const uint8_t* mem = runtime_.machine().VideoMemory();
  const size_t at = (static_cast<size_t>(bios.CursorRow()) * kColumns + bios.CursorColumn()) * 2 + 1;
  normAttr_ = at < 4000 ? static_cast<uint8_t>(mem[at] & 0x7F) : 0x07;
  textAttr_ = normAttr_;
  windMinX_ = windMinY_ = 0;
  windMaxX_ = kColumns - 1;
  windMaxY_ = kRows - 1;
  checkBreak_ = true;
  breakSeen_ = false;
  scanPending_ = false;
}

void Console::Enter() {
  runtime_.Service();
  CheckForBreak();
}

void Console::CheckForBreak() {
  if (!breakSeen_) return;
  breakSeen_ = false;
  if (checkBreak_ && !runtime_.Ending()) {
    runtime_.biosKeyboard().Flush();
    scanPending_ = false;
    runtime_.BreakEnd();
  }
}

void Console::ClrScr() {
  Enter();
  uint8_t* mem = runtime_.machine().VideoMemory();
  for (int y = windMinY_; y <= windMaxY_; ++y) {
    for (int x = windMinX_; x <= windMaxX_; ++x) {
      mem[(y * kColumns + x) * 2] = ' ';
      mem[(y * kColumns + x) * 2 + 1] = textAttr_;
    }
  }
  runtime_.videoBios().SetCursor(0, windMinY_, windMinX_);
}

void Console::TextColor(uint8_t color) {
  Enter();
  textAttr_ = static_cast<uint8_t>((textAttr_ & 0x70) | (color & 0x0F) | (color > 0x0F ? 0x80 : 0));
}

void Console::TextBackground(uint8_t color) {
  Enter();
  textAttr_ = static_cast<uint8_t>((textAttr_ & 0x8F) | ((color & 0x07) << 4));
}

void Console::GotoXY(uint8_t x, uint8_t y) {
  Enter();
  const int cx = windMinX_ + x - 1, cy = windMinY_ + y - 1;
  if (x < 1 || y < 1 || cx > windMaxX_ || cy > windMaxY_) return;
  runtime_.videoBios().SetCursor(0, static_cast<uint8_t>(cy), static_cast<uint8_t>(cx));
}

void Console::LoadCursor() {
  const VideoBios& bios = runtime_.videoBios();
  x_ = bios.CursorColumn();
  y_ = bios.CursorRow();
  if (x_ < windMinX_ || x_ > windMaxX_) x_ = windMinX_;
  if (y_ < windMinY_ || y_ > windMaxY_) y_ = windMinY_;
}

uint8_t Console::WhereX() {
  Enter();
  LoadCursor();
  return static_cast<uint8_t>(x_ - windMinX_ + 1);
}

uint8_t Console::WhereY() {
  Enter();
  LoadCursor();
  return static_cast<uint8_t>(y_ - windMinY_ + 1);
}

void Console::ScrollUp() {
  uint8_t* mem = runtime_.machine().VideoMemory();
  const size_t width = static_cast<size_t>(windMaxX_ - windMinX_ + 1) * 2;
  for (int y = windMinY_; y < windMaxY_; ++y) {
    std::memmove(mem + (y * kColumns + windMinX_) * 2, mem + ((y + 1) * kColumns + windMinX_) * 2, width);
  }
  for (int x = windMinX_; x <= windMaxX_; ++x) {
    mem[(windMaxY_ * kColumns + x) * 2] = ' ';
    mem[(windMaxY_ * kColumns + x) * 2 + 1] = textAttr_;
  }
}

void Console::LineFeed() {
  if (y_ < windMaxY_) ++y_;
  else ScrollUp();
}

void Console::Put(uint8_t ch) {
  uint8_t* mem = runtime_.machine().VideoMemory();
  mem[(y_ * kColumns + x_) * 2] = ch;
  mem[(y_ * kColumns + x_) * 2 + 1] = textAttr_;
  if (x_ < windMaxX_) {
    ++x_;
  } else {
    x_ = windMinX_;
    LineFeed();
  }
}

void Console::Write(std::string_view text) {
  Enter();
  LoadCursor();
  for (const char c : text) {
    switch (static_cast<uint8_t>(c)) {
      case 7: break;  // the bell: no speaker here
      case 8:
        if (x_ > windMinX_) --x_;
        break;
      case 10: LineFeed(); break;
      case 13: x_ = windMinX_; break;
      default: Put(static_cast<uint8_t>(c));
    }
  }
  runtime_.videoBios().SetCursor(0, y_, x_);
}

void Console::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

char Console::ReadKey() {
  Enter();
  if (scanPending_) {
    scanPending_ = false;
    return static_cast<char>(pendingScan_);
  }
  dos::Registers r;
  r.ax = 0x0000;
  runtime_.Interrupt(0x16, r);
  CheckForBreak();
  if (r.ax == 0x0000) return 3;  // Ctrl-Break's empty word reads as Ctrl-C
  if (dos::Lo(r.ax) == 0) {
    pendingScan_ = dos::Hi(r.ax);
    scanPending_ = true;
  }
  return static_cast<char>(dos::Lo(r.ax));
}

bool Console::KeyPressed() {
  Enter();
  if (scanPending_) return true;
  dos::Registers r;
  r.ax = 0x0100;
  runtime_.Interrupt(0x16, r);
  return !(r.flags & 0x40);
}

void Console::Delay(uint16_t ms) {
  Enter();
  runtime_.machine().Delay(ms * kNsPerMs);
}

void Console::TextMode(uint16_t mode) {
  Enter();
  dos::Registers r;
  r.ax = dos::Lo(mode);
  runtime_.Interrupt(0x10, r);
  windMinX_ = windMinY_ = 0;
  windMaxX_ = kColumns - 1;
  windMaxY_ = kRows - 1;
  textAttr_ = normAttr_;
}

}  // namespace pc
