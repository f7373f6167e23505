// VTXUNiT's keyboard: ANSI cursor sequences from the caller read as BIOS key codes, the host's keyboard hook,
// and the local keyboard buffer.
#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"

uint8_t HookKeyPending = 0;
uint16_t HookKey = 0;

namespace {

constexpr int16_t Esc = 0x1B;
constexpr int EscWaitPolls = 1000;  // polls, not time: how long that takes is the host's
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t NoInputFunction = 0x02;

constexpr uint16_t HookKeys[] = {KeyF1, KeyHome, KeyUp, KeyPgUp, KeyLeft, KeyRight, KeyEnd, KeyDown, KeyPgDn};

// The byte of a poll, widened as a signed byte.
int16_t Poll() { return static_cast<int8_t>(HostPollKey() & 0xFF); }

uint16_t FinalByte(int16_t c) {
  switch (c) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'K': return KeyEnd;
    default: return static_cast<uint16_t>(c);
  }
}

}  // namespace

void UnitStart() {
  HostInstallHook(kHookKeyboard, KeyHook, &ModuleHeader);
  const unsigned char* user = CurrentUser();
  if (user == nullptr || (RecordLong(user, kUserAttributesOffset) & kUserAttributeAnsi) == 0) ExitModule();
}

int16_t KeyHook(uint16_t key) {
  for (uint16_t k : HookKeys) {
    if (k == key) {
      HookKeyPending = 1;
      HookKey = key;
      return 1;
    }
  }
  return 0;
}

uint16_t ReadKey() {
  int16_t c = 0;
  int state = 0;  // 0: a key, 1: the byte after ESC, 2: the byte after ESC "["
  for (;;) {
    if (c == 0) {
      c = Poll();
      if (c == 0) {
        if (HookKeyPending == 0) return 0;
        HookKeyPending = 0;
        return HookKey;
      }
    }
    if (state == 0) {
      if (c != Esc) return static_cast<uint16_t>(c);
      int16_t next = 0;
      for (int i = 0; i < EscWaitPolls && next == 0; ++i) next = Poll();
      if (next == 0) return static_cast<uint16_t>(Esc);
      c = next;
      state = 1;
    } else if (state == 1) {
      if (c != '[') return static_cast<uint16_t>(c);  // the ESC before it is dropped
      c = 0;
      state = 2;
    } else {
      return FinalByte(c);
    }
  }
}

uint16_t ReadArrowKey() {
  const uint16_t k = ReadKey();
  switch (k) {
    case 'A': case 'H': return KeyUp;
    case 'B': case 'P': return KeyDown;
    case 'C': case 'M': return KeyRight;
    case 'D': case 'K': return KeyLeft;
    default: return k;
  }
}

void StuffKey(uint8_t character) { BiosStoreKeystroke(0, character); }  // a full buffer: the key is gone

void StuffString(const char* s) {
  const uint16_t length = HostStringLength(s);
  for (uint16_t i = 0; i < length; ++i) StuffKey(static_cast<uint8_t>(s[i]));
}

void StuffLine(const char* s) {
  StuffString(s);
  StuffKey(CarriageReturn);
}

void FlushKeyboard() { DosFlushTypeAhead(NoInputFunction); }
