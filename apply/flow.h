// The program's body: title, sound card probe, menu, exit.
#pragma once
#include <cstddef>
#include <cstdint>

extern int16_t MenuSelection;
extern uint16_t SoundBlasterPort;
extern bool SoundBlasterFound;

void ProbeSoundBlaster();
void HighlightMenuItem(int16_t item);
void UnhighlightMenuItem(int16_t item);
void RunMenu();
int16_t RenderInfoText();
int16_t RenderCellStream(const uint8_t* stream, size_t size);
void ApplyUnitsInit();
void ApplyBody();
