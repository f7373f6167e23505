#include "klavo/door/door.h"

#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"

int16_t LastFrame;
uint8_t PingPong;
int16_t FramePause = 20;
int16_t XPos;
int16_t FramePosition;

namespace {

constexpr int MaxFilePause = 30;

// Position of the first space at or after `from`, -1 when the line ends first.
int FindSpace(const char* line, int from) {
  for (int i = from; i < LineSize && line[i] != '\0'; ++i) {
    if (line[i] == ' ') return i;
  }
  return -1;
}

int LengthOf(const char* line) {
  int n = 0;
  while (n < LineSize - 1 && line[n] != '\0') ++n;
  return n;
}

bool KeyWaiting() { return (HostPollKey() & 0xFF) != 0; }

// One frame with its pause; true when the caller pressed a key.
bool ShowFrame(int16_t frame) {
  FramePosition = frame;
  CursorTo(XPos, YPos);
  HostPrint("%s", LineTable[frame]);
  SetBackground(0);
  HostClearToEol();
  HostDelay(static_cast<int32_t>(FramePause) * 10);
  return KeyWaiting();
}

void StaticDisplay() {
  FramePosition = 2;
  CursorTo(XPos, YPos);
  HostPrint("%s", LineTable[2]);
  HostClearToEol();
  while (!KeyWaiting()) {
  }
}

void PlayCyclic() {
  int16_t frame = 2;
  while (!ShowFrame(frame)) frame = frame + 1 <= LastFrame ? static_cast<int16_t>(frame + 1) : int16_t{2};
}

void PlayPingPong() {
  int16_t frame = 2;
  bool forward = true;
  while (!ShowFrame(frame)) {
    if (forward) {
      if (frame + 1 <= LastFrame) {
        ++frame;
      } else if (LastFrame - 1 >= 3) {
        frame = static_cast<int16_t>(LastFrame - 1);
        forward = false;
      } else {
        frame = 2;
      }
    } else if (frame - 1 >= 3) {
      --frame;
    } else {
      frame = 2;
      forward = true;
    }
  }
}

void ReadAnimationFile() {
  int n = 0;
  while (n < LineCount - 1 && HostEndOfFile(AnimationFile) == 0) {
    ++n;
    ReadLine(LineTable[n], LineLength, AnimationFile);
  }
  HostCloseFile(AnimationFile);
  AnimationFile = nullptr;
}

void ParseHeader() {
  char* header = LineTable[1];

  int frameCount = HostParseInt(header);
  if (frameCount < -1) frameCount = -1;              // LastFrame stays inside LineTable
  if (frameCount > LineCount - 2) frameCount = LineCount - 2;
  LastFrame = static_cast<int16_t>(frameCount + 1);
  if (HostStringLength(LineTable[LastFrame]) < 2) --LastFrame;

  const int p1 = FindSpace(header, 0);
  if (p1 < 0) return;
  if (HostToUpper(static_cast<unsigned char>(header[p1 + 1])) == 'Y') PingPong = 1;

  const int p2 = FindSpace(header, p1 + 1);
  if (p2 < 0) return;
  int pause = 8 * static_cast<int>(HostParseInt(header + p2 + 1));
  if (pause < 0) pause = 0;
  if (pause > MaxFilePause) pause = MaxFilePause;
  FramePause = static_cast<int16_t>(pause);

  const int p3 = FindSpace(header, p2 + 1);
  if (p3 < 0) return;
  // " 1234" must fit behind the header; what lies past HeaderRoom is dropped first.
  int length = LengthOf(header);
  if (length > HeaderRoom) {
    header[HeaderRoom] = '\0';
    length = HeaderRoom;
  }
  HostAppendString(header, " 1234");
  header[length + 4] = '\0';  // the number ends before the last character: an empty field reads 123
  const int start = p3 + 1 < length ? p3 + 1 : length;
  XPos = HostParseInt(header + start);
}

}  // namespace

void PlayAnimation() {
  ReadAnimationFile();
  ParseHeader();
  if (LastFrame <= 2) {
    StaticDisplay();
  } else if (PingPong != 0) {
    PlayPingPong();
  } else {
    PlayCyclic();
  }
}
