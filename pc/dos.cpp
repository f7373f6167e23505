// The program-facing calls of pc/dos.h, each handed to the running machine.
#include "pc/dos.h"

#include <cstdio>
#include <cstdlib>

#include "pc/machine.h"

namespace {
pc::Machine& M() {
  pc::Machine* m = pc::Machine::Current();
  if (m == nullptr) {
    std::fputs("pc: a program call with no machine running\n", stderr);
    std::abort();
  }
  return *m;
}
}  // namespace

namespace dos {

uint8_t InPortB(uint16_t port) { return M().In(port); }
void OutPortB(uint16_t port, uint8_t value) { M().Out(port, value); }
uint16_t InPortW(uint16_t port) { return M().InW(port); }
void OutPortW(uint16_t port, uint16_t value) { M().OutW(port, value); }
void Intr(uint8_t n, Registers& r) { M().Interrupt(n, r); }
uint8_t* VideoMemory() { return M().VideoMemory(); }
int ParamCount() { return M().ParamCount(); }
std::string_view ParamStr(int i) { return M().ParamStr(i); }
void AddExitProc(void (*proc)()) { M().AddExitProc(proc); }
void Halt(uint8_t code) { M().Halt(code); }

namespace crt {
void ClrScr() { M().console().ClrScr(); }
void TextColor(uint8_t color) { M().console().TextColor(color); }
void TextBackground(uint8_t color) { M().console().TextBackground(color); }
void GotoXY(uint8_t x, uint8_t y) { M().console().GotoXY(x, y); }
uint8_t WhereX() { return M().console().WhereX(); }
uint8_t WhereY() { return M().console().WhereY(); }
void Write(std::string_view text) { M().console().Write(text); }
void WriteLn(std::string_view text) { M().console().WriteLn(text); }
char ReadKey() { return M().console().ReadKey(); }
bool KeyPressed() { return M().console().KeyPressed(); }
void Delay(uint16_t ms) { M().console().Delay(ms); }
void TextMode(uint16_t mode) { M().console().TextMode(mode); }
void SetCheckBreak(bool on) { M().console().SetCheckBreak(on); }
bool CheckBreak() { return M().console().CheckBreak(); }
uint8_t TextAttr() { return M().console().TextAttr(); }
}  // namespace crt

}  // namespace dos
