#include "apply/viewer.h"

#include "apply/display/crtc.h"
#include "apply/display/palette.h"
#include "apply/meter.h"
#include "apply/resources/resources.h"
#include "apply/shared.h"
#include "pc/dos.h"

namespace {

// Set-1 scan codes as port 0x60 gives them; the keypad and the cursor block end alike.
constexpr uint8_t kScanEsc = 0x01, kScanHome = 0x47, kScanUp = 0x48, kScanPgUp = 0x49, kScanEnd = 0x4F,
                  kScanDown = 0x50, kScanPgDn = 0x51;
constexpr uint8_t kNoKey = 255;
constexpr uint16_t kKeyboardData = 0x60;

// Attribute bytes of row 0: the arrows at columns 37 and 39, the letters of "ESC" at 50..52.
constexpr int kUpArrowAttr = 0x4B, kDownArrowAttr = 0x4F;
constexpr int kEscAttrs[] = {0x65, 0x67, 0x69};

constexpr int kPageRows = 24;
// The largest position is rows - 23: the window's bottom row then shows the row after the text.
constexpr int kLastPositionBack = 23;
constexpr uint16_t kSplitHidden = 400, kSplitShown = 383;  // line compare: no status row, all 16 lines
constexpr uint16_t kSlideMs = 50;                          // a scan line of the status row each

int16_t rows;
int16_t position;  // text rows scrolled past: the top shows text row position + 1
uint8_t key;
int16_t count;

int LastPosition() { return rows - kLastPositionBack; }

void Slow() {
  ScrollState.scrollStep = 4;
  ScrollState.scrollSteps = 3;
}

void Fast() {
  ScrollState.scrollStep = 8;
  ScrollState.scrollSteps = 1;
}

// The last byte the keyboard sent, taken only when it is a make code: a key counts while
// it is held, and a press and release between two reads is never seen.
uint8_t ReadHeldKey() {
  uint8_t k = kNoKey;
  if (dos::InPortB(kKeyboardData) != kNoKey) {
    if (dos::InPortB(kKeyboardData) < 0x80) k = dos::InPortB(kKeyboardData);
  }
  return k;
}

// The BIOS goes on storing every key; none of them may reach a later keyboard read.
void FlushKeyboard() {
  dos::Registers r;
  r.ax = 0x0C02;  // 02h is no input function: nothing is read after the flush
  dos::Intr(0x21, r);
}

void ApplySplit(uint16_t lineCompare) {
  ScrollState.lineCompare = lineCompare;
  ApplyLineCompare();
}

void Open() {
  Slow();
  ScrollState.startAddress = 80;
  ApplyStartAddress();
  FadeIn(PaletteBuffer);
  uint8_t* video = dos::VideoMemory();
  for (int i = 0; i < static_cast<int>(sizeof StatusRowImage); ++i) video[i] = StatusRowImage[i];
  // The status row rises from the bottom edge one scan line at a time.
  for (int i = 1; i <= kSplitHidden - kSplitShown; ++i) {
    ApplySplit(static_cast<uint16_t>(kSplitHidden - i));
    dos::crt::Delay(kSlideMs);
  }
  position = 0;
}

void Close() {
  uint8_t* video = dos::VideoMemory();
  for (const int a : kEscAttrs) video[a] = kIndicatorLit;
  for (int i = kSplitShown + 1; i <= kSplitHidden; ++i) {
    ApplySplit(static_cast<uint16_t>(i));
    dos::crt::Delay(kSlideMs);
  }
  FlushKeyboard();
  dos::crt::TextColor(0);
  dos::crt::TextBackground(0);
  dos::crt::GotoXY(1, 9);
  FadeOut(PaletteBuffer);
  ResetDisplayStart();
  dos::crt::ClrScr();
}

void FastUp() {
  Fast();
  ScrollRowUp();
  --position;
}

void FastDown() {
  Fast();
  ScrollRowDown();
  ++position;
}

}  // namespace

void RunInfoViewer(int16_t textRows) {
  rows = textRows;
  Open();
  for (;;) {
    UpdateLevelMeter();
    WaitBlank();
    key = ReadHeldKey();
    if (key == kScanEsc) break;
    uint8_t* video = dos::VideoMemory();
    // Lit only while the key is held and a move that way is possible.
    const bool up = key == kScanHome || key == kScanUp || key == kScanPgUp;
    const bool down = key == kScanEnd || key == kScanDown || key == kScanPgDn;
    video[kUpArrowAttr] = up && position > 0 ? kIndicatorLit : kIndicatorRest;
    video[kDownArrowAttr] = down && position < LastPosition() ? kIndicatorLit : kIndicatorRest;
    switch (key) {
      case kScanPgUp:
        for (count = 0; count < kPageRows && position > 0; ++count) {
          FastUp();
          UpdateLevelMeter();
        }
        break;
      case kScanPgDn:
        for (count = 0; count < kPageRows && position < LastPosition(); ++count) {
          FastDown();
          UpdateLevelMeter();
        }
        break;
      case kScanHome:
        while (position > 0) {
          FastUp();
          UpdateLevelMeter();
        }
        break;
      case kScanEnd:
        while (position < LastPosition()) {
          FastDown();
          UpdateLevelMeter();
        }
        break;
      case kScanDown:
        if (position < LastPosition()) {
          WaitBlank();
          Slow();
          ScrollRowDown();
          ++position;
        }
        break;
      case kScanUp:
        if (position > 0) {
          WaitBlank();
          Slow();
          ScrollRowUp();
          --position;
        }
        break;
      default:
        break;
    }
    FlushKeyboard();
  }
  Close();
}
