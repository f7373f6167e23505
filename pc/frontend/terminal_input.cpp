#include "pc/frontend/terminal_input.h"

#include <algorithm>

#include "common/terminal_keys.h"

namespace pc {
namespace {

// The PC key of a terminal's key sequence.
Key PcKey(termkeys::Key key) {
  using K = termkeys::Key;
  switch (key) {
    case K::kUp: return keys::kUp;
    case K::kDown: return keys::kDown;
    case K::kRight: return keys::kRight;
    case K::kLeft: return keys::kLeft;
    case K::kHome: return keys::kHome;
    case K::kEnd: return keys::kEnd;
    case K::kIns: return keys::kIns;
    case K::kDel: return keys::kDel;
    case K::kPgUp: return keys::kPgUp;
    case K::kPgDn: return keys::kPgDn;
    case K::kBackTab: return keys::kTab;  // with the Shift the sequence reports
    case K::kKeypadEnter: return Key{0x1C, true};
    default: return keys::Function(static_cast<int>(key) - static_cast<int>(K::kF1) + 1);
  }
}

}  // namespace

void TerminalInput::Feed(std::string_view bytes, uint64_t now) {
  now_ = now;
  if (!bytes.empty()) lastByte_ = now;
  pending_.append(bytes);
  while (!pending_.empty() && DecodeOne(false)) {
  }
}

void TerminalInput::Tick(uint64_t now) {
  now_ = now;
  if (!pending_.empty() && now - lastByte_ >= kEscNs) {
    while (!pending_.empty()) DecodeOne(true);
  }
  if (held_ && now - lastStroke_ >= kReleaseNs) Release();
}

std::vector<KeyEvent> TerminalInput::Take() {
  std::vector<KeyEvent> events;
  events.swap(out_);
  return events;
}

void TerminalInput::ReleaseAll() {
  if (held_) Release();
}

void TerminalInput::Press(const Stroke& s) {
  lastStroke_ = now_;
  if (held_ && *held_ == s) {
    out_.push_back({KeyEvent::Kind::kDown, s.key});  // typematic repeat
    return;
  }
  if (held_) Release();
  if (s.ctrl) out_.push_back({KeyEvent::Kind::kDown, keys::kCtrl});
  if (s.alt) out_.push_back({KeyEvent::Kind::kDown, keys::kAlt});
  if (s.shift) out_.push_back({KeyEvent::Kind::kDown, keys::kShift});
  out_.push_back({KeyEvent::Kind::kDown, s.key});
  held_ = s;
}

void TerminalInput::Release() {
  const Stroke s = *held_;
  held_.reset();
  out_.push_back({KeyEvent::Kind::kUp, s.key});
  if (s.shift) out_.push_back({KeyEvent::Kind::kUp, keys::kShift});
  if (s.alt) out_.push_back({KeyEvent::Kind::kUp, keys::kAlt});
  if (s.ctrl) out_.push_back({KeyEvent::Kind::kUp, keys::kCtrl});
}

void TerminalInput::PressChar(unsigned char c, bool alt) {
  if (c == 0x03 && !alt) {  // Ctrl+C: the terminal's way to break
    if (held_) Release();
    out_.push_back({KeyEvent::Kind::kCtrlBreak});
    return;
  }
  if (c == 0x1C && !alt) {
    if (held_) Release();
    out_.push_back({KeyEvent::Kind::kEnd});
    return;
  }
  // A terminal's Enter is CR in raw mode; LF is Ctrl+J (character 10, as the PC's Ctrl+Enter).
  if (c == '\r') return Press({keys::kEnter, false, false, alt});
  if (c == '\t') return Press({keys::kTab, false, false, alt});
  if (c == 0x7F || c == 0x08) return Press({keys::kBackspace, false, false, alt});
  if (c == 0x1B) return Press({keys::kEsc, false, false, alt});
  if (c >= 0x01 && c <= 0x1A) {
    return Press({KeyForChar(static_cast<char>('a' + c - 1))->key, false, true, alt});
  }
  if (c == 0x00) return Press({keys::kSpace, false, true, alt});
  if (const auto stroke = KeyForChar(static_cast<char>(c)); stroke && c >= 0x20 && c < 0x7F) {
    return Press({stroke->key, stroke->shift, false, alt});
  }
  // Other control bytes and non-ASCII characters have no key of their own.
}

bool TerminalInput::DecodeOne(bool flush) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(pending_[i]); };
  const unsigned char first = byte(0);
  if (first >= 0x80) {
    // A UTF-8 character: skip it whole.
    size_t len = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (pending_.size() < len && !flush) return false;
    pending_.erase(0, std::min(len, pending_.size()));
    return true;
  }
  if (first != 0x1B) {
    pending_.erase(0, 1);
    PressChar(first, false);
    return true;
  }
  const termkeys::Parsed parsed = termkeys::Parse(pending_);
  switch (parsed.kind) {
    case termkeys::Parsed::kIncomplete:
      if (!flush) return false;
      // Never completed: Esc, then the rest as typed.
      pending_.erase(0, 1);
      PressChar(0x1B, false);
      return true;
    case termkeys::Parsed::kUnknown:
      pending_.erase(0, parsed.length);
      return true;
    case termkeys::Parsed::kKey:
      pending_.erase(0, parsed.length);
      Press({PcKey(parsed.key), (parsed.modifiers & termkeys::kShift) != 0, (parsed.modifiers & termkeys::kCtrl) != 0,
             (parsed.modifiers & termkeys::kAlt) != 0});
      return true;
    case termkeys::Parsed::kNone:
      break;
  }
  const unsigned char second = byte(1);
  // ESC and a key: the key with Alt (ESC ESC is one Esc, the second starts anew).
  if (second == 0x1B) {
    pending_.erase(0, 1);
    PressChar(0x1B, false);
    return true;
  }
  pending_.erase(0, 2);
  PressChar(second, true);
  return true;
}

}  // namespace pc
