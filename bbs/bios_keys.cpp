#include "bbs/bios_keys.h"

#include <algorithm>

#include "common/terminal_keys.h"

namespace bbs {

namespace {

using termkeys::Key;

struct BiosKey {
  Key key;
  uint8_t scan;           // the BIOS scan code, which INT 16h gives in the high byte
  const char* door_bytes;  // what the door gets for it when it comes from the buffer
};

constexpr BiosKey kBiosKeys[] = {
    {Key::kUp, 0x48, "\x1b[A"},     {Key::kDown, 0x50, "\x1b[B"},    {Key::kRight, 0x4D, "\x1b[C"},
    {Key::kLeft, 0x4B, "\x1b[D"},   {Key::kHome, 0x47, "\x1b[H"},    {Key::kEnd, 0x4F, "\x1b[K"},
    {Key::kIns, 0x52, "\x1b[2~"},   {Key::kDel, 0x53, "\x1b[3~"},    {Key::kPgUp, 0x49, "\x1b[5~"},
    {Key::kPgDn, 0x51, "\x1b[6~"},  {Key::kF1, 0x3B, "\x1bOP"},      {Key::kF2, 0x3C, "\x1bOQ"},
    {Key::kF3, 0x3D, "\x1bOR"},     {Key::kF4, 0x3E, "\x1bOS"},      {Key::kF5, 0x3F, "\x1b[15~"},
    {Key::kF6, 0x40, "\x1b[17~"},   {Key::kF7, 0x41, "\x1b[18~"},    {Key::kF8, 0x42, "\x1b[19~"},
    {Key::kF9, 0x43, "\x1b[20~"},   {Key::kF10, 0x44, "\x1b[21~"},   {Key::kF11, 0x85, "\x1b[23~"},
    {Key::kF12, 0x86, "\x1b[24~"},  {Key::kBackTab, 0x0F, "\x1b[Z"},
};

constexpr uint8_t kEsc = 0x1B;

}  // namespace

std::optional<uint16_t> BiosKeyOf(std::string_view sequence, size_t& length) {
  const termkeys::Parsed parsed = termkeys::Parse(sequence);
  if (parsed.kind != termkeys::Parsed::kKey) return std::nullopt;
  // Shift+Tab is Tab's scan code with no character; every other key counts only on its own
  if (parsed.modifiers != (parsed.key == Key::kBackTab ? termkeys::kShift : 0)) return std::nullopt;
  for (const BiosKey& k : kBiosKeys)
    if (k.key == parsed.key) {
      length = parsed.length;
      return static_cast<uint16_t>(k.scan << 8);
    }
  return std::nullopt;
}

std::string_view DoorBytesOf(uint16_t bios_key) {
  if ((bios_key & 0xFF) != 0) return {};
  for (const BiosKey& k : kBiosKeys)
    if (k.scan == bios_key >> 8) return k.door_bytes;
  return {};
}

void LocalKeyboard::InstallHook(HostKeyHook hook) {
  if (hook && std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) hooks_.push_back(hook);
}

bool LocalKeyboard::Store(uint8_t scan, uint8_t character) {
  if (count_ == kCapacity) return false;
  buffer_[(head_ + count_) % kCapacity] = static_cast<uint16_t>(scan << 8 | character);
  ++count_;
  return true;
}

void LocalKeyboard::Flush() {
  head_ = count_ = 0;
  pending_.clear();
}

bool LocalKeyboard::Offer(uint16_t bios_key) {
  if (offering_) return false;  // a hook that polls keys itself is offered none of them
  offering_ = true;
  bool taken = false;
  for (size_t i = 0; i < hooks_.size() && !taken; ++i) taken = hooks_[i](bios_key) != 0;
  offering_ = false;
  return taken;
}

int LocalKeyboard::FromBuffer() {
  const uint16_t word = buffer_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  const auto character = static_cast<uint8_t>(word & 0xFF), scan = static_cast<uint8_t>(word >> 8);
  // 00 and, with a scan code, E0 mark the keys without a character
  if (character != 0 && !(character == 0xE0 && scan != 0)) return character;
  const auto key = static_cast<uint16_t>(scan << 8);
  if (Offer(key)) return 0;
  const std::string_view bytes = DoorBytesOf(key);
  if (bytes.empty()) return 0;  // a key the door has no bytes for
  pending_.assign(bytes.substr(1));
  return static_cast<unsigned char>(bytes[0]);
}

int LocalKeyboard::Poll(Caller& terminal) {
  if (!pending_.empty()) {
    const auto byte = static_cast<unsigned char>(pending_[0]);
    pending_.erase(0, 1);
    return byte;
  }
  if (count_ > 0) return FromBuffer();
  const int byte = terminal.PollKey();
  if (byte != kEsc || hooks_.empty() || !terminal_is_local_) return byte;
  // The sequence must have come in with its ESC; one the line has not brought whole yet goes to the door as it is.
  std::string sequence(1, static_cast<char>(kEsc));
  sequence.append(terminal.Unread());
  size_t length = 0;
  if (const auto key = BiosKeyOf(sequence, length); key && Offer(*key)) {
    terminal.SkipUnread(length - 1);
    return 0;
  }
  return byte;
}

}  // namespace bbs
