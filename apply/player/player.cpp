#include "apply/player/player.h"

#include <string>

#include <adplug/hsc.h>

#include "apply/player/credit.h"
#include "apply/player/memory_provider.h"
#include "apply/player/port_opl.h"
#include "pc/dos.h"

PlayerStatusBlock PlayerStatus;

namespace {

constexpr int kModulatorOffset[kChannels] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr uint16_t kFNumbers[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};
constexpr int kFadeTicks = 63;
constexpr int kReleaseUs = 5000;  // the fastest release runs out well within this

// The HSC player with its position and channel state in view.
class StatusHscPlayer : public ChscPlayer {
 public:
  using ChscPlayer::ChscPlayer;
  uint8_t Instrument(int ch) const { return channel[ch].inst; }
  // The order position that plays next. The player steps past the end marker (or follows
  // a jump entry) only at its next update; resolve it as that update will, so the status
  // never shows the marker as a position.
  uint8_t Position() const {
    const uint8_t entry = song[songpos & 0x7F];
    if (entry >= 0xB2) return 0;
    if ((entry & 0x80) != 0) return static_cast<uint8_t>(entry & 0x7F);
    return songpos;
  }
  uint8_t Pattern() const { return song[Position() & 0x7F]; }
  uint8_t Row() const { return pattpos; }
};

void WatchWrite(int reg, int value);

PortOpl chip(WatchWrite);
StatusHscPlayer player(&chip);

uint8_t shadow[256];        // what the player last wrote to each register
bool startedThisTick[kChannels];
bool playing = false;
bool fading = false;
int fadeStep = 0;
void (*oldTimerVector)() = nullptr;

int ChannelOfOperator(int op, bool* carrier) {
  for (int ch = 0; ch < kChannels; ++ch) {
    if (op == kModulatorOffset[ch]) { *carrier = false; return ch; }
    if (op == kModulatorOffset[ch] + 3) { *carrier = true; return ch; }
  }
  return -1;
}

// A total-level value with the fade's extra attenuation. In FM connection the
// modulator only shapes the tone, so only carriers (and additive modulators) fade.
int Faded(int reg, int value) {
  if (fadeStep == 0 || reg < 0x40 || reg > 0x55) return value;
  bool carrier = false;
  int ch = ChannelOfOperator(reg - 0x40, &carrier);
  if (ch < 0 || (!carrier && (shadow[0xC0 + ch] & 1) == 0)) return value;
  int tl = (value & 0x3F) + fadeStep;
  return (value & 0xC0) | (tl > 63 ? 63 : tl);
}

uint8_t NoteOf(int ch) {
  int fnum = (shadow[0xB0 + ch] & 3) << 8 | shadow[0xA0 + ch];
  int block = (shadow[0xB0 + ch] >> 2) & 7;
  int best = 0;
  for (int i = 1; i < 12; ++i) {
    int d = fnum - kFNumbers[i], bd = fnum - kFNumbers[best];
    if ((d < 0 ? -d : d) < (bd < 0 ? -bd : bd)) best = i;
  }
  return static_cast<uint8_t>(block * 12 + best + 1);
}

void WatchWrite(int reg, int value) {
  int before = shadow[reg];
  shadow[reg] = static_cast<uint8_t>(value);
  if (reg >= 0xB0 && reg <= 0xB8) {
    int ch = reg - 0xB0;
    if ((value & 0x20) != 0 && (before & 0x20) == 0) startedThisTick[ch] = true;
    if (fadeStep >= kFadeTicks) value &= ~0x20;  // faded out: notes stay silent
  }
  PortOpl::Out(reg, Faded(reg, value));
}

void ApplyFade() {
  for (int ch = 0; ch < kChannels; ++ch) {
    int mod = 0x40 + kModulatorOffset[ch];
    PortOpl::Out(mod, Faded(mod, shadow[mod]));
    PortOpl::Out(mod + 3, Faded(mod + 3, shadow[mod + 3]));
    if (fadeStep >= kFadeTicks) PortOpl::Out(0xB0 + ch, shadow[0xB0 + ch] & ~0x20);
  }
}

uint8_t LevelAtNoteStart(int ch) {
  int a = shadow[0x40 + kModulatorOffset[ch]] & 0x3F;
  int b = shadow[0x43 + kModulatorOffset[ch]] & 0x3F;
  int level = (128 - a - b) / 8;
  return static_cast<uint8_t>(level > 15 ? 15 : level);
}

void TimerTick() {
  if (!playing) return;
  for (int ch = 0; ch < kChannels; ++ch) {
    uint8_t& level = PlayerStatus.level[ch];
    if (level != 255) level = level == 0 ? 255 : static_cast<uint8_t>(level - 1);
    PlayerStatus.started[ch] = 0;
    startedThisTick[ch] = false;
  }
  if (fading && fadeStep < kFadeTicks) {
    ++fadeStep;
    ApplyFade();
  }
  player.update();
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!startedThisTick[ch]) continue;
    PlayerStatus.note[ch] = NoteOf(ch);
    PlayerStatus.instrument[ch] = player.Instrument(ch);
    PlayerStatus.level[ch] = LevelAtNoteStart(ch);
    PlayerStatus.started[ch] = 255;
  }
  PlayerStatus.position = player.Position();
  PlayerStatus.pattern = player.Pattern();
  PlayerStatus.row = player.Row();
}

// The file length follows from the highest pattern the order list plays.
size_t ModuleSize(const uint8_t* module) {
  int highest = 0;
  for (int i = 0; i < 51; ++i) {
    uint8_t order = module[1536 + i];
    if (order == 0xFF) break;
    if ((order & 0x80) == 0 && order > highest) highest = order;
  }
  return 1587 + static_cast<size_t>(highest + 1) * 1152;
}

void SetTimerVector(void (*handler)()) {
  dos::Registers r;
  r.ax = 0x251C;
  r.vector = handler;
  dos::Intr(0x21, r);
}

// Brings the chip to 0 in registers 20h..DFh without any operator getting louder on the way:
// a total level of 0 or a release rate of 0 written while a note sounds would raise it to
// full volume or hold it there. So every operator first takes its greatest attenuation and
// fastest release, the notes are keyed off, and only once the envelopes have run out (about
// 2.5 ms at that rate) does every register go to 0.
void SilenceChip() {
  for (int ch = 0; ch < kChannels; ++ch) {
    for (int op : {kModulatorOffset[ch], kModulatorOffset[ch] + 3}) {
      PortOpl::Out(0x40 + op, (shadow[0x40 + op] & 0xC0) | 0x3F);  // the key scaling stays: only more attenuation
      PortOpl::Out(0x80 + op, (shadow[0x80 + op] & 0xF0) | 0x0F);
    }
    PortOpl::Out(0xB0 + ch, shadow[0xB0 + ch] & ~0x20);
  }
  PortOpl::Wait(kReleaseUs);
  for (int reg = 0x20; reg <= 0xDF; ++reg) PortOpl::Out(reg, 0);
}

void ResetStatus() {
  for (int ch = 0; ch < kChannels; ++ch) {
    PlayerStatus.note[ch] = 0;
    PlayerStatus.instrument[ch] = 255;
    PlayerStatus.level[ch] = 255;
    PlayerStatus.started[ch] = 0;
  }
  PlayerStatus.position = PlayerStatus.pattern = PlayerStatus.row = 0;
  PlayerStatus.playing = 0;
}

}  // namespace

void PlayerInit() {
  ResetStatus();
  int n = dos::ParamCount();
  if (n > 0 && dos::ParamStr(n) == "/#") dos::crt::WriteLn(kCreditLine);
  dos::AddExitProc(PlayerStop);  // whatever ends the program, the timer and the chip come back
}

void PlayerStart(const uint8_t* module) {
  PlayerStop();
  for (int reg = 0x01; reg <= 0xF5; ++reg) PortOpl::Out(reg, 0);
  for (uint8_t& r : shadow) r = 0;
  fading = false;
  fadeStep = 0;
  ResetStatus();
  MemoryProvider provider(module, ModuleSize(module));
  if (!player.load("music.hsc", provider)) return;  // an unreadable module plays nothing
  dos::Registers r;
  r.ax = 0x351C;
  dos::Intr(0x21, r);
  oldTimerVector = r.vector;
  SetTimerVector(TimerTick);
  playing = true;
  PlayerStatus.playing = 255;
}

void PlayerFadeOut() {
  if (!playing) return;
  fading = true;
}

void PlayerStop() {
  if (!playing) return;
  SetTimerVector(oldTimerVector);
  playing = false;
  SilenceChip();
  PlayerStatus.playing = 0;
}

void PlayerReadStatus(PlayerStatusBlock* destination) { *destination = PlayerStatus; }
