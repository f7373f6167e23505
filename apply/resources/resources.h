// The constant arrays apply carries: screens, information text, font, music, form layout
// and palette constants. The arrays are generated at build time from the sources beside
// this header.
#pragma once
#include <cstdint>

extern const uint8_t MenuScreen[3680];
extern const uint8_t ExitScreen[2400];
extern const uint8_t FormScreen[3681];
extern const uint8_t StatusRowImage[160];
extern const uint8_t InfoText[25440];
extern const uint8_t ProgramFont[4096];
extern const uint8_t MusicModule[21171];

// Three parallel arrays of 28 bytes: columns (1-based), rows (1-based), maximum lengths.
constexpr int kFieldCount = 28;
extern const uint8_t FormFields[84];

// DAC entries the program edits, as (red, green, blue) 6-bit values.
struct PaletteEdit { uint8_t entry, red, green, blue; };
constexpr PaletteEdit kMenuHighlightBackground{4, 25, 15, 35};
constexpr PaletteEdit kMenuItemColour{2, 35, 45, 45};
constexpr PaletteEdit kFormFieldHighlight{1, 8, 8, 8};
constexpr PaletteEdit kStatusRowBackground{1, 8, 4, 15};

// Answers of the form: a length byte, then up to 50 characters, for each field.
constexpr int kAnswerLength = 50;
struct AnswerString { uint8_t length; uint8_t chars[kAnswerLength]; };
extern AnswerString Answers[kFieldCount];
