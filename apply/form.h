// The application form: its screen, the field editor and the answer file.
#pragma once
#include <cstdint>
#include <string_view>

// Colour 4, a clear screen, the form image (row 23 column 0 ends up character 0 in 0), then
// colour 8 on 0.
void DrawFormScreen();
// Edits the 28 fields until Esc saves them (or nothing is to be saved), or until F10 after a
// failed save leaves without saving.
void RunApplicationForm();
// Flips the background's low bit of width cells from the 0-based column on the 0-based row.
void ToggleFieldHighlight(uint8_t column, uint8_t row, uint8_t width);
// Writes text at the 1-based column and row in the current colours; character 8 moves left.
void WriteAt(uint8_t column, uint8_t row, std::string_view text);
// Writes XX-APPLY.VTX from the answers, XX the handle's first two characters. Returns 0 when
// the file is written, or when the handle is too short for a name and nothing is written;
// else DOS's error code, and the earlier file of that name is as it was.
uint16_t SaveAnswerFile();
