// The program-facing calls of pc/dos.h: ports go to the running machine, everything else to
// the runtime whose program it is.
#include "pc/dos.h"

#include <cstdio>
#include <cstdlib>

#include "pc/runtime/runtime.h"

namespace {
[[noreturn]] void NoneRunning() {
  std::fputs("pc: a program call with no machine running\n", stderr);
  std::abort();
}
pc::Machine& M() {
  pc::Machine* m = pc::Machine::Current();
  if (m == nullptr) NoneRunning();
  return *m;
}
pc::Runtime& R() {
  pc::Runtime* r = pc::Runtime::Current();
  if (r == nullptr) NoneRunning();
  return *r;
}
}  // namespace

namespace dos {

uint8_t InPortB(uint16_t port) { return M().In(port); }
void OutPortB(uint16_t port, uint8_t value) { M().Out(port, value); }
uint16_t InPortW(uint16_t port) { return M().InW(port); }
void OutPortW(uint16_t port, uint16_t value) { M().OutW(port, value); }
uint8_t* VideoMemory() { return M().VideoMemory(); }
void Intr(uint8_t n, Registers& r) { R().Interrupt(n, r); }
int ParamCount() { return R().ParamCount(); }
std::string_view ParamStr(int i) { return R().ParamStr(i); }
void AddExitProc(void (*proc)()) { R().AddExitProc(proc); }
void Halt(uint8_t code) { R().Halt(code); }

namespace crt {
void ClrScr() { R().console().ClrScr(); }
void TextColor(uint8_t color) { R().console().TextColor(color); }
void TextBackground(uint8_t color) { R().console().TextBackground(color); }
void GotoXY(uint8_t x, uint8_t y) { R().console().GotoXY(x, y); }
uint8_t WhereX() { return R().console().WhereX(); }
uint8_t WhereY() { return R().console().WhereY(); }
void Write(std::string_view text) { R().console().Write(text); }
void WriteLn(std::string_view text) { R().console().WriteLn(text); }
char ReadKey() { return R().console().ReadKey(); }
bool KeyPressed() { return R().console().KeyPressed(); }
void Delay(uint16_t ms) { R().console().Delay(ms); }
void TextMode(uint16_t mode) { R().console().TextMode(mode); }
void SetCheckBreak(bool on) { R().console().SetCheckBreak(on); }
bool CheckBreak() { return R().console().CheckBreak(); }
uint8_t TextAttr() { return R().console().TextAttr(); }
}  // namespace crt

}  // namespace dos
