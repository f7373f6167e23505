#include "demo_program.h"

#include "pc/machine.h"

namespace demo {

Record record;

namespace {

void Opl(uint8_t reg, uint8_t value) {
  dos::OutPortB(0x388, reg);
  for (int i = 0; i < 6; ++i) dos::InPortB(0x388);
  dos::OutPortB(0x389, value);
  for (int i = 0; i < 35; ++i) dos::InPortB(0x388);
}

bool CardAt(uint16_t base) {
  dos::OutPortB(static_cast<uint16_t>(base + 6), 1);
  dos::OutPortB(static_cast<uint16_t>(base + 6), 0);
  for (int i = 0; i < 50; ++i) {
    if (dos::InPortB(static_cast<uint16_t>(base + 0xE)) & 0x80) {
      return dos::InPortB(static_cast<uint16_t>(base + 0xA)) == 0xAA;
    }
  }
  return false;
}

void Exit() {
  record.exitRan = true;
  Opl(0xB0, 0x11);  // key off
  record.endNs = pc::Machine::Current()->NowNs();
}

void Body() {
  record.started = true;
  dos::AddExitProc(Exit);
  for (int i = 1; i <= dos::ParamCount(); ++i) record.words.emplace_back(dos::ParamStr(i));
  record.card220 = CardAt(0x220);
  record.card240 = CardAt(0x240);

  dos::crt::TextColor(15);
  dos::crt::TextBackground(1);
  dos::crt::ClrScr();
  dos::crt::Write("\xFE demo \x01\x7F\xB0");
  dos::crt::GotoXY(1, 3);
  dos::crt::TextColor(14);
  dos::crt::Write("third");
  dos::crt::GotoXY(1, 5);

  // A note on channel 0: 440-ish Hz, carrier at full volume.
  Opl(0x20, 0x01); Opl(0x40, 0x10); Opl(0x60, 0xF0); Opl(0x80, 0x77);
  Opl(0x23, 0x01); Opl(0x43, 0x00); Opl(0x63, 0xF0); Opl(0x83, 0x77);
  Opl(0xA0, 0x98); Opl(0xB0, 0x31);

  uint8_t last = dos::InPortB(0x60);
  bool quit = false;
  while (true) {
    const uint8_t b = dos::InPortB(0x60);
    if (b != last) {
      record.portBytes.emplace_back(pc::Machine::Current()->NowNs(), b);
      last = b;
      if (quit && b == 0x90) return;  // q's break: every byte of the run was seen
    }
    dos::InPortB(0x3DA);
    if (dos::crt::KeyPressed()) {
      const char c = dos::crt::ReadKey();
      record.keyCodes.push_back(static_cast<unsigned char>(c));
      if (c == 'q' && !record.runForever) quit = true;
    }
  }
}

}  // namespace

const Program kDemo{nullptr, Body};

void Reset() { record = Record{}; }

}  // namespace demo
