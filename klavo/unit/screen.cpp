// VTXUNiT's screen wipe and file show for the caller's ANSI terminal.
#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"

namespace {

constexpr int32_t StepPause = 70;  // ms
constexpr int16_t Rows = 24;
constexpr int16_t Effects = 3;

void ClearRow(int16_t row) {
  CursorTo(1, row);
  HostClearToEol();
  HostDelay(StepPause);
}

}  // namespace

void WipeEffect(int16_t effect) {
  switch (effect) {
    case 0:  // top down
      for (int16_t row = 1; row <= Rows; ++row) ClearRow(row);
      break;
    case 1:  // bottom up
      for (int16_t row = Rows; row >= 1; --row) ClearRow(row);
      break;
    case 2:  // scrolled out: each line feed on the bottom row moves the screen up one row
      CursorTo(1, Rows);
      for (int16_t i = 0; i < Rows; ++i) {
        HostPrint("\n");
        HostDelay(StepPause);
      }
      break;
    default:
      break;
  }
}

void WipeScreen() {
  const int32_t now = HostTime(nullptr);
  const HostBrokenTime* local = HostLocalTime(&now);
  const int seconds = local != nullptr ? local->seconds : 0;
  SetBackground(0);  // what is cleared turns black
  int16_t effect = 0;  // second 0 draws nothing: top down
  for (int i = 0; i < seconds; ++i) effect = static_cast<int16_t>(HostRandom() % Effects);
  if (effect < 0) effect = static_cast<int16_t>(effect + Effects);  // a negative draw still picks one
  WipeEffect(effect);
}

void ShowFile(const char* name) {
  HostBeginShow();
  HostShowFile(name, "");
  HostEndShow();
}
