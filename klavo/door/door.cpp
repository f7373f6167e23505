#include "klavo/door/door.h"

#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"

char* LineTable[LineCount];
int16_t YPos;
int16_t MaxRandom;
int16_t FileNumber;
char FileName[FileNameSize];
char Path[PathSize];
HostFile* AnimationFile;

namespace {

constexpr const char* Title = "VORTAXKLAVO v1.0 Coded by !QUiLLON!\n";
constexpr const char* Bullet = "\xFE ";  // the filled square of code page 437
constexpr const char* DirectoryPart = "ENTERS\\";

const char* Argument(int argc, char** argv, int i) {
  if (i >= argc || argv == nullptr || argv[i] == nullptr) return "";
  return argv[i];
}

void TitleLines() {
  ClearScreen();
  SetForeground(11);
  HostPrint(Bullet);
  SetForeground(15);
  HostPrint(Title);
  SetForeground(3);
  HostPrint(Bullet);
  SetForeground(7);
}

void UsageScreen() {
  TitleLines();
  HostPrint("USAGE : KLAVO <YPos> <MaxRandom> <ANSIFILE>");
  HostPrint("\t");
}

void LoadFailureScreen() {
  TitleLines();
  HostPrint("Unable to load \n  %s\n\t", Path);
}

// A home directory too long for the path buffer: the same screen, the path printed from its parts.
void LoadFailureScreenLongHome(const char* home) {
  TitleLines();
  HostPrint("Unable to load \n  %s%s%s\n\t", home, DirectoryPart, FileName);
}

[[noreturn]] void EndSteps() {
  for (char*& line : LineTable) {
    if (line != nullptr) HostFree(line);
    line = nullptr;
  }
  SetForeground(7);
  SetBackground(0);
  ClearScreen();
  ExitModule();
}

void ShowBackdrop(const char* ansiFile) {
  HostBeginShow();
  SetMenuSwitch(0);
  HostMenuFunction(kMenuShowAnsi, ansiFile);
  SetMenuSwitch(1);
  HostEndShow();
}

}  // namespace

void DoorMain(int argc, char** argv) {
  for (char*& line : LineTable) line = nullptr;
  for (char*& line : LineTable) {
    line = static_cast<char*>(HostAlloc(LineSize));
    if (line == nullptr) EndSteps();
    line[0] = '\0';
  }

  if (argc < 2) {
    UsageScreen();
    EndSteps();
  }
  if (argc > 3) {
    ClearScreen();
    ShowBackdrop(Argument(argc, argv, 3));
  }
  SetBackground(0);
  SetForeground(8);

  XPos = 0;
  PingPong = 0;
  FramePosition = 0;
  LastFrame = 0;

  YPos = HostParseInt(Argument(argc, argv, 1));
  MaxRandom = argc > 2 ? HostParseInt(Argument(argc, argv, 2)) : 0;
  if (MaxRandom <= 0) EndSteps();

  do {
    FileNumber = static_cast<int16_t>(RandomBelow(MaxRandom) + 1);
  } while (FileNumber > MaxRandom);
  HostFormat(FileName, "ENTER%d.ANS", FileNumber);  // at most "ENTER32767.ANS"

  if (YPos == 0) YPos = 24;
  CursorTo(1, YPos);
  HostClearToEol();

  const char* home = HostHomeDir();
  if (home == nullptr) home = "";
  const int fixedPart = BoundedLength(DirectoryPart, PathSize) + BoundedLength(FileName, FileNameSize);
  if (BoundedLength(home, PathSize) + fixedPart >= PathSize) {
    LoadFailureScreenLongHome(home);
    EndSteps();
  }
  HostFormat(Path, "%sENTERS\\%s", home, FileName);

  AnimationFile = HostOpenFile(Path, "r");
  if (AnimationFile == nullptr) {
    LoadFailureScreen();
    EndSteps();
  }
  PlayAnimation();
  EndSteps();
}
