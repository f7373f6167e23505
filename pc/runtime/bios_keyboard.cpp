#include "pc/runtime/bios_keyboard.h"

namespace pc {
namespace {

// ASCII of the keys of the main block (set-1 make codes 0x00-0x39), plain and shifted;
// 0 where the key has none.
constexpr char kPlain[] =
    "\0\x1b"
    "1234567890-=\x08\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\x08\0"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
static_assert(sizeof(kPlain) == 0x3A + 1 && sizeof(kShifted) == 0x3A + 1);

constexpr char kKeypadDigits[] = "789-456+1230.";  // 0x47-0x53 with Num Lock

uint16_t Key(uint8_t scan, uint8_t ascii) { return static_cast<uint16_t>(scan << 8 | ascii); }
constexpr uint16_t kNoKey = 0xFFFF;

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// Ctrl and Alt forms of the keypad and cursor block keys 0x47-0x53 (scan codes of their
// extended words); 0 where the BIOS stores nothing.
constexpr uint8_t kCtrlPad[] = {0x77, 0x8D, 0x84, 0x8E, 0x73, 0x8F, 0x74, 0x90, 0x75, 0x91, 0x76, 0x92, 0x93};
constexpr uint8_t kAltCursor[] = {0x97, 0x98, 0x99, 0x4A, 0x9B, 0, 0x9D, 0x4E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3};

}  // namespace

uint16_t BiosKeyboard::Translate(uint8_t make, bool extended) const {
  const bool shift = shift_ & (kLeftShift | kRightShift);
  const bool ctrl = shift_ & kCtrl, alt = shift_ & kAlt;
  if (extended) {
    if (make == 0x1C) return Key(0xE0, alt ? 0 : ctrl ? 0x0A : 0x0D);  // keypad Enter
    if (make == 0x35) return alt ? Key(0xA4, 0) : ctrl ? Key(0x95, 0) : Key(0xE0, '/');
    if (make >= 0x47 && make <= 0x53 && make != 0x4A && make != 0x4C && make != 0x4E) {
      const size_t i = make - 0x47u;
      if (alt) return Key(kAltCursor[i], 0);
      return Key(ctrl ? kCtrlPad[i] : make, 0xE0);
    }
    return kNoKey;
  }
  if (make >= 0x3B && make <= 0x44) {  // F1-F10
    const uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return Key(static_cast<uint8_t>(base + make - 0x3B), 0);
  }
  if (make == 0x57 || make == 0x58) {  // F11, F12
    const uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return Key(static_cast<uint8_t>(base + make - 0x57), 0);
  }
  if (make >= 0x47 && make <= 0x53) {  // keypad
    const size_t i = make - 0x47u;
    if (alt) return kNoKey;
    if (ctrl) return kCtrlPad[i] ? Key(kCtrlPad[i], 0) : kNoKey;
    const bool digits = ((shift_ & kNumLock) != 0) != shift;
    if (make == 0x4A || make == 0x4E || digits) return Key(make, static_cast<uint8_t>(kKeypadDigits[i]));
    return Key(make, 0);
  }
  if (make >= sizeof(kPlain) - 1) return kNoKey;
  const char plain = kPlain[make];
  if (alt) {
    if (make >= 0x02 && make <= 0x0D) return Key(static_cast<uint8_t>(make + 0x76), 0);  // Alt+1 .. Alt+=
    if (IsLetter(plain) || make == 0x39) return Key(make, 0);
    if (make == 0x01 || make == 0x0E || make == 0x1C) return Key(make, 0);
    return kNoKey;
  }
  if (ctrl) {
    if (IsLetter(plain)) return Key(make, static_cast<uint8_t>(plain - 'a' + 1));
    switch (make) {
      case 0x01: return Key(make, 0x1B);
      case 0x03: return Key(make, 0x00);
      case 0x07: return Key(make, 0x1E);
      case 0x0C: return Key(make, 0x1F);
      case 0x0E: return Key(make, 0x7F);
      case 0x0F: return Key(0x94, 0);
      case 0x1A: return Key(make, 0x1B);
      case 0x1B: return Key(make, 0x1D);
      case 0x1C: return Key(make, 0x0A);
      case 0x2B: return Key(make, 0x1C);
      case 0x39: return Key(make, ' ');
      default: return kNoKey;
    }
  }
  bool upper = shift;
  if (IsLetter(plain) && (shift_ & kCapsLock)) upper = !upper;
  const char c = upper ? kShifted[make] : plain;
  if (make == 0x0F && shift) return Key(0x0F, 0);  // Shift+Tab
  if (c == 0) return kNoKey;
  return Key(make, static_cast<uint8_t>(c));
}

bool BiosKeyboard::OnByte(uint8_t byte) {
  if (pauseBytes_ > 0) {  // the rest of the Pause key's E1 1D 45 E1 9D C5
    --pauseBytes_;
    return false;
  }
  if (byte == 0xE1) {
    pauseBytes_ = 5;
    return false;
  }
  if (byte == 0xE0) {
    prefix_ = true;
    return false;
  }
  const bool extended = prefix_;
  prefix_ = false;
  const bool release = byte & 0x80;
  const uint8_t make = byte & 0x7F;

  // Shift keys, and the fake shifts a keyboard wraps around cursor keys.
  switch (make) {
    case 0x2A:
    case 0x36:
      if (extended) return false;
      if (make == 0x2A) shift_ = static_cast<uint8_t>(release ? shift_ & ~kLeftShift : shift_ | kLeftShift);
      else shift_ = static_cast<uint8_t>(release ? shift_ & ~kRightShift : shift_ | kRightShift);
      return false;
    case 0x1D:
      (extended ? rightCtrl_ : leftCtrl_) = !release;
      shift_ = static_cast<uint8_t>(leftCtrl_ || rightCtrl_ ? shift_ | kCtrl : shift_ & ~kCtrl);
      return false;
    case 0x38:
      (extended ? rightAlt_ : leftAlt_) = !release;
      shift_ = static_cast<uint8_t>(leftAlt_ || rightAlt_ ? shift_ | kAlt : shift_ & ~kAlt);
      return false;
    default:
      break;
  }
  if (release) {
    if (make == 0x3A) capsHeld_ = false;
    if (make == 0x45) numHeld_ = false;
    if (make == 0x46) scrollHeld_ = false;
    return false;
  }
  if (make == 0x46 && (shift_ & kCtrl)) {  // Ctrl-Break (E0 46) or Ctrl + Scroll Lock
    Flush();
    Store(0x0000);
    breakFlag_ = true;
    return true;
  }
  if (extended && (make == 0x46 || make == 0x37)) return false;  // Break without Ctrl, Print Screen
  const auto toggle = [this](bool& held, uint8_t flag) {
    if (!held) shift_ ^= flag;
    held = true;
  };
  if (make == 0x3A) return toggle(capsHeld_, kCapsLock), false;
  if (make == 0x45) return toggle(numHeld_, kNumLock), false;
  if (make == 0x46) return toggle(scrollHeld_, kScrollLock), false;
  if (make == 0x52 && !(shift_ & (kCtrl | kAlt)) && (extended || !(shift_ & kNumLock))) shift_ ^= kInsert;

  const uint16_t word = Translate(make, extended);
  if (word != kNoKey) Store(word);
  return false;
}

void BiosKeyboard::Store(uint16_t word) { Push(word); }  // a full buffer drops the key

bool BiosKeyboard::Push(uint16_t word) {
  const int next = (tail_ + 1) % kSlots;
  if (next == head_) return false;
  buffer_[static_cast<size_t>(tail_)] = word;
  tail_ = next;
  return true;
}

uint16_t BiosKeyboard::ForStandardCall(uint16_t word) {
  const uint8_t scan = static_cast<uint8_t>(word >> 8), ascii = static_cast<uint8_t>(word);
  if (scan == 0xE0) return Key(ascii == '/' ? 0x35 : 0x1C, ascii);  // keypad Enter and /
  if (ascii == 0xE0 && scan != 0) return Key(scan, 0);              // cursor block
  return word;
}

std::optional<uint16_t> BiosKeyboard::Peek(bool extended) const {
  if (Empty()) return std::nullopt;
  const uint16_t word = buffer_[static_cast<size_t>(head_)];
  return extended ? word : ForStandardCall(word);
}

std::optional<uint16_t> BiosKeyboard::Pop(bool extended) {
  const auto word = Peek(extended);
  if (word) head_ = (head_ + 1) % kSlots;
  return word;
}

}  // namespace pc
