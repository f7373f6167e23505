#include "klavo/unit/vtxunit.h"

#include "klavo/host/host.h"

namespace {

constexpr const char* ForegroundText[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m", "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};
constexpr const char* BackgroundText[8] = {
    "\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m", "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m",
};
constexpr const char* ClearScreenText = "\x1b[40m\x1b[2J";
constexpr int CursorBufferSize = 80;  // "\x1b[-32768;-32768H" is 17 bytes: always fits

}  // namespace

void SetForeground(int16_t colour) {
  if (colour >= 0 && colour <= 15) HostPrint(ForegroundText[colour]);
}

void SetBackground(int16_t colour) {
  if (colour >= 0 && colour <= 7) HostPrint(BackgroundText[colour]);
}

void CursorTo(int16_t column, int16_t row) {
  if (column > 79 || row > 24) return;
  char buffer[CursorBufferSize];
  HostFormat(buffer, "\x1b[%d;%dH", row, column);
  HostPrint("%s", buffer);
}

void ClearScreen() { HostPrint(ClearScreenText); }

char* ReadLine(char* destination, uint16_t count, HostFile* file) {
  HostCopyString(destination, "");
  uint16_t remaining = count;
  for (;;) {
    const int16_t read = HostReadFileChar(file);
    const char c = static_cast<char>(read & 0xFF);
    if (c == '\n') break;
    if (remaining == 0) break;
    --remaining;
    // The end test comes after the append: the low byte of the read that met the end (0xFF for the host's -1)
    // is stored too, as the DOS unit stored it.
    const char one[2] = {c, '\0'};
    HostAppendChars(destination, one, 1);
    if (HostEndOfFile(file) != 0) break;
  }
  return destination;
}

void SetMenuSwitch(uint8_t on) {
  if (on == 1) HostMenuFunction(kMenuSetSwitch, "ON /Q");
  if (on == 0) HostMenuFunction(kMenuSetSwitch, "OFF /Q");
}

int16_t RandomBelow(int16_t n) {
  if (n < 1) return 0;
  const int32_t now = HostTime(nullptr);
  const HostBrokenTime* local = HostLocalTime(&now);
  int draws = local != nullptr ? local->seconds : 0;
  SetBackground(0);
  if (draws < 1) draws = 1;  // second 0 still yields a fresh number
  int result = 0;
  for (int i = 1; i <= draws; ++i) result = HostRandom() % n;
  if (result < 0) result += n;  // a negative draw from the host still lands in range
  return static_cast<int16_t>(result);
}
