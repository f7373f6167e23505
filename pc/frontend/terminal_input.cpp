#include "pc/frontend/terminal_input.h"

#include <cctype>
#include <cstdlib>

namespace pc {
namespace {

// A number of a control sequence, held to a range no key uses past, however long its digits run.
int Parameter(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  return static_cast<int>(v < 0 ? 0 : v > 9999 ? 9999 : v);
}

std::optional<Key> TildeKey(int code) {
  switch (code) {
    case 1: case 7: return keys::kHome;
    case 2: return keys::kIns;
    case 3: return keys::kDel;
    case 4: case 8: return keys::kEnd;
    case 5: return keys::kPgUp;
    case 6: return keys::kPgDn;
    case 11: case 12: case 13: case 14: case 15: return keys::Function(code - 10);
    case 17: case 18: case 19: case 20: case 21: return keys::Function(code - 11);
    case 23: case 24: return keys::Function(code - 12);
    default: return std::nullopt;
  }
}

std::optional<Key> FinalKey(char final) {
  switch (final) {
    case 'A': return keys::kUp;
    case 'B': return keys::kDown;
    case 'C': return keys::kRight;
    case 'D': return keys::kLeft;
    case 'H': return keys::kHome;
    case 'F': return keys::kEnd;
    case 'P': return keys::Function(1);
    case 'Q': return keys::Function(2);
    case 'R': return keys::Function(3);
    case 'S': return keys::Function(4);
    case 'M': return Key{0x1C, true};  // keypad Enter in application mode
    default: return std::nullopt;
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
  if (c == '\r' || c == '\n') return Press({keys::kEnter, false, false, alt});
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
  if (pending_.size() == 1) {
    if (!flush) return false;
    pending_.erase(0, 1);
    PressChar(0x1B, false);
    return true;
  }
  const unsigned char second = byte(1);
  if (second == '[' || second == 'O') {
    size_t i = 2;
    if (second == '[' && pending_.size() > 2 && byte(2) == '[') {  // Linux console F1-F5: ESC [ [ A-E
      if (pending_.size() < 4) {
        if (!flush) return false;
      } else {
        const unsigned char f = byte(3);
        pending_.erase(0, 4);
        if (f >= 'A' && f <= 'E') Press({keys::Function(f - 'A' + 1)});
        return true;
      }
    }
    while (i < pending_.size() && byte(i) >= 0x20 && byte(i) <= 0x3F) ++i;
    if (i == pending_.size()) {
      if (!flush) return false;
      // Never completed: Esc, then the rest as typed.
      pending_.erase(0, 1);
      PressChar(0x1B, false);
      return true;
    }
    const std::string params = pending_.substr(2, i - 2);
    const char final = pending_[i];
    pending_.erase(0, i + 1);
    int code = 0, mods = 1;
    if (!params.empty()) {
      code = Parameter(params.c_str());
      if (const size_t semi = params.find(';'); semi != std::string::npos) {
        mods = Parameter(params.c_str() + semi + 1);
      }
    }
    Stroke s;
    if (final == '~') {
      const auto key = TildeKey(code);
      if (!key) return true;
      s.key = *key;
    } else if (final == 'Z') {
      s.key = keys::kTab;
      s.shift = true;
    } else {
      const auto key = FinalKey(final);
      if (!key) return true;
      s.key = *key;
    }
    if (mods > 1) {
      s.shift = s.shift || ((mods - 1) & 1);
      s.alt = (mods - 1) & 2;
      s.ctrl = (mods - 1) & 4;
    }
    Press(s);
    return true;
  }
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
