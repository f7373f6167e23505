// The runtime's console unit (the CRT unit of a Pascal runtime): a text window, the
// current attribute, direct video output that moves the BIOS cursor, key reads through
// INT 16h and the Ctrl-Break check.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

class Runtime;

class Console {
 public:
  explicit Console(Runtime& runtime) : runtime_(runtime) {}

  void Startup();  // before the program's units: mode check, normal colour, break check on

  void ClrScr();
  void TextColor(uint8_t color);
  void TextBackground(uint8_t color);
  void GotoXY(uint8_t x, uint8_t y);
  uint8_t WhereX();
  uint8_t WhereY();
  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  char ReadKey();
  bool KeyPressed();
  void Delay(uint16_t ms);
  void TextMode(uint16_t mode);
  void SetCheckBreak(bool on) { checkBreak_ = on; }
  bool CheckBreak() const { return checkBreak_; }
  uint8_t TextAttr() const { return textAttr_; }
  uint8_t NormAttr() const { return normAttr_; }

  // The BIOS saw a Ctrl-Break (the unit's INT 1Bh handler).
  void OnBreak() { breakSeen_ = true; }

 private:
  // Acts on a Ctrl-Break seen since the last console call: ends the program when the
  // check is on.
  void Enter();
  void CheckForBreak();
  void LoadCursor();  // the BIOS cursor, kept inside the window
  void Put(uint8_t ch);
  void LineFeed();
  void ScrollUp();

  Runtime& runtime_;
  uint8_t windMinX_ = 0, windMinY_ = 0, windMaxX_ = 79, windMaxY_ = 24;
  uint8_t textAttr_ = 0x07, normAttr_ = 0x07;
  uint8_t x_ = 0, y_ = 0;  // the cursor while writing, screen coordinates
  bool checkBreak_ = true;
  bool breakSeen_ = false;
  uint8_t pendingScan_ = 0;
  bool scanPending_ = false;
};

}  // namespace pc
