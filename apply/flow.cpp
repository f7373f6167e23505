#include "apply/flow.h"

#include <string_view>

#include "apply/display/crtc.h"
#include "apply/form.h"
#include "apply/player/player.h"
#include "apply/resources/resources.h"
#include "apply/shared.h"
#include "apply/viewer.h"
#include "pc/dos.h"

using namespace dos::crt;

uint8_t PaletteBuffer[kPaletteSize];
int16_t MenuSelection = 1;
uint16_t SoundBlasterPort = 0x210;
bool SoundBlasterFound = false;

namespace {

constexpr std::string_view kTitleLine = "\xFE VORTAXiS CREW APPLY 2.0";
constexpr std::string_view kProbeLine = "\xFE Detecting sound cards ...";
constexpr std::string_view kCardFound = "\xFE SoundBlaster detected at port :";
constexpr std::string_view kNoCard = "\xFE Running in ultra-high-quality no sound";

struct MenuItem {
  uint8_t column;
  std::string_view text;
};
constexpr MenuItem kMenuItems[3] = {
    {4, "    iNFORMATiON    "},
    {32, "       APPLY       "},
    {59, "       EXiT       "},
};
constexpr uint8_t kMenuRow = 22;

constexpr uint8_t kKeyRight = 77, kKeyLeft = 75, kKeyEnter = 13, kKeyEsc = 27;

void DrawMenuItem(int16_t item, uint8_t foreground, uint8_t background) {
  if (item < 1 || item > 3) return;
  const MenuItem& m = kMenuItems[item - 1];
  GotoXY(m.column, kMenuRow);
  TextColor(foreground);
  TextBackground(background);
  Write(m.text);
}

void SetEntry(const PaletteEdit& edit) {
  PaletteBuffer[edit.entry * 3] = edit.red;
  PaletteBuffer[edit.entry * 3 + 1] = edit.green;
  PaletteBuffer[edit.entry * 3 + 2] = edit.blue;
}

void CopyToVideo(const uint8_t* image, int size) {
  uint8_t* video = dos::VideoMemory();
  for (int i = 0; i < size; ++i) video[i] = image[i];
}

void StartUp() {
  ReadPalette(PaletteBuffer);
  FadeOut(PaletteBuffer);
  ClrScr();
  WritePalette(PaletteBuffer);
  TextColor(7);
  TextBackground(0);
  WriteLn();
  WriteLn(kTitleLine);
  WriteLn();
  WriteLn(kProbeLine);
  Delay(500);
  ProbeSoundBlaster();
  if (SoundBlasterFound) {
    Write(kCardFound);
    WriteDecimal(SoundBlasterPort);
    WriteLn();
  } else {
    WriteLn(kNoCard);
  }
  Delay(500);
  HideCursor();
  ReadPalette(PaletteBuffer);
  FadeOut(PaletteBuffer);
  SetEntry(kMenuHighlightBackground);
  SetEntry(kMenuItemColour);
  LoadFont(ProgramFont);
  ClrScr();
  PlayerStart(MusicModule);
  MenuSelection = 1;
}

void VisitForm() {
  SetEntry(kFormFieldHighlight);
  for (AnswerString& a : Answers) a.length = 0;
  FadeOut(PaletteBuffer);
  SetCheckBreak(false);  // from here on Ctrl-Break reads as key code 3
  DrawFormScreen();
  FadeIn(PaletteBuffer);
  RestoreCursor();
  RunApplicationForm();
  GotoXY(1, 1);
  HideCursor();
  FadeOut(PaletteBuffer);
}

void VisitViewer() {
  SetEntry(kStatusRowBackground);
  FadeOut(PaletteBuffer);
  int16_t rows = RenderInfoText();
  RunInfoViewer(rows);
  ClrScr();
}

void ExitSequence() {
  PlayerFadeOut();
  FadeOut(PaletteBuffer);
  TextMode(kCO80);
  HideCursor();
  ReadPalette(PaletteBuffer);
  SetBlackPalette();
  ClrScr();
  Delay(1000);
  CopyToVideo(ExitScreen, sizeof ExitScreen);
  FadeIn(PaletteBuffer);
  TextColor(7);
  GotoXY(1, 16);
  RestoreCursor();
  ResetDisplayStart();
  PlayerStop();
  dos::Halt(0);
}

}  // namespace

void ProbeSoundBlaster() {
  SoundBlasterPort = 0x210;
  bool found = false;
  int tries = 10;
  while (SoundBlasterPort <= 0x260 && !found) {
    dos::OutPortB(static_cast<uint16_t>(SoundBlasterPort + 6), 1);
    dos::OutPortB(static_cast<uint16_t>(SoundBlasterPort + 6), 0);
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i)
      ready = (dos::InPortB(static_cast<uint16_t>(SoundBlasterPort + 0xE)) & 0x80) != 0;
    if (ready && dos::InPortB(static_cast<uint16_t>(SoundBlasterPort + 0xA)) == 0xAA) found = true;
    if (!found && --tries == 0) {
      tries = 10;
      SoundBlasterPort = static_cast<uint16_t>(SoundBlasterPort + 0x10);
    }
  }
  SoundBlasterFound = found;
}

void HighlightMenuItem(int16_t item) { DrawMenuItem(item, 15, 4); }

void UnhighlightMenuItem(int16_t item) { DrawMenuItem(item, 2, 0); }

// The 0 before an extended key's scan code is a code of its own and ignored, so an
// arrow acts by its scan code alone (and M and K act as Right and Left).
void RunMenu() {
  for (;;) {
    auto code = static_cast<uint8_t>(ReadKey());
    switch (code) {
      case kKeyRight:
        UnhighlightMenuItem(MenuSelection);
        MenuSelection = static_cast<int16_t>(MenuSelection == 3 ? 1 : MenuSelection + 1);
        HighlightMenuItem(MenuSelection);
        break;
      case kKeyLeft:
        UnhighlightMenuItem(MenuSelection);
        MenuSelection = static_cast<int16_t>(MenuSelection == 1 ? 3 : MenuSelection - 1);
        HighlightMenuItem(MenuSelection);
        break;
      case kKeyEnter:
        return;
      case kKeyEsc:
        UnhighlightMenuItem(MenuSelection);
        MenuSelection = 3;
        HighlightMenuItem(3);
        return;
      default:
        break;
    }
  }
}

// Copies the (character, attribute) stream below row 0 up to and including the pair
// whose attribute is 0 and whose next byte is 0. Each 16-bit store zeroes the byte after
// it. The copy also stops at the end of the stream or of video memory.
int16_t RenderCellStream(const uint8_t* stream, size_t size) {
  uint8_t* video = dos::VideoMemory();
  int cell = 0;
  uint8_t previous = 255;
  const uint8_t* read = stream;
  const uint8_t* end = stream + size;
  auto store16 = [&](int offset, uint8_t low) {
    video[offset] = low;
    video[offset + 1] = 0;
  };
  while (read + 1 < end && (previous != 0 || *read != 0) &&
         162 + cell < static_cast<int>(dos::kVideoSize)) {
    store16(160 + cell, *read);
    ++read;
    previous = *read;
    store16(161 + cell, previous);
    ++read;
    cell += 2;
  }
  return static_cast<int16_t>((cell - 3) / 160 + 1);
}

int16_t RenderInfoText() { return RenderCellStream(InfoText, sizeof InfoText); }

void ApplyUnitsInit() {
  PlayerInit();
  PaletteInit();
  ScrollInit();
}

void ApplyBody() {
  StartUp();
  for (;;) {
    ClrScr();
    CopyToVideo(MenuScreen, sizeof MenuScreen);
    FadeIn(PaletteBuffer);
    HighlightMenuItem(MenuSelection);
    RunMenu();
    TextColor(0);
    TextBackground(0);
    if (MenuSelection == 2) {
      VisitForm();
    } else if (MenuSelection == 1) {
      VisitViewer();
    } else {
      break;
    }
  }
  ExitSequence();
}

const Program kProgram = {ApplyUnitsInit, ApplyBody};
