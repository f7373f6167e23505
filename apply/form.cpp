#include "apply/form.h"

#include <algorithm>

#include "apply/display/palette.h"
#include "apply/resources/resources.h"
#include "apply/shared.h"
#include "pc/dos.h"

using namespace dos::crt;

namespace {

constexpr uint8_t kKeyExtended = 0, kKeyBackspace = 8, kKeyEnter = 13, kKeyEsc = 27;
constexpr uint8_t kScanDown = 80, kScanUp = 72, kScanF2 = 60, kScanF10 = 68;
constexpr uint8_t kAnswerColour = 2;
constexpr uint8_t kMessageRow = 24, kMessageWidth = 79;  // the line below the form

uint8_t FieldColumn(int f) { return FormFields[f]; }
uint8_t FieldRow(int f) { return FormFields[kFieldCount + f]; }
uint8_t FieldLength(int f) { return FormFields[2 * kFieldCount + f]; }

void ToggleHighlight(int f) { ToggleFieldHighlight(FieldColumn(f) - 1, FieldRow(f) - 1, FieldLength(f)); }

// A text field, or an empty one, gets a blank after its text (it erases a character just
// deleted) and a move back onto it, so the cursor stands right after the text. A tick box
// that holds its character gets the character alone: the "]" beside it is never written.
void RedrawField(int f) {
  const AnswerString& a = Answers[f];
  char text[kAnswerLength + 2];
  size_t n = 0;
  for (; n < std::min<size_t>(a.length, kAnswerLength); ++n) text[n] = static_cast<char>(a.chars[n]);
  if (FieldLength(f) > 1 || a.length == 0) {
    text[n++] = ' ';
    text[n++] = 8;
  }
  WriteAt(FieldColumn(f), FieldRow(f), std::string_view(text, n));
}

// The handle's first two characters, each one a DOS name cannot hold made "_" (a blank
// too, with which no DOS name may begin), then "-APPLY." and the extension: "AB-APPLY.VTX".
void AnswerFileName(char (&name)[13], const char (&extension)[4]) {
  for (int i = 0; i < 2; ++i) {
    const uint8_t c = Answers[0].chars[i];
    name[i] = c != ' ' && dos::IsNameCharacter(c) ? static_cast<char>(c) : '_';
  }
  const std::string_view rest = "-APPLY.";
  std::copy(rest.begin(), rest.end(), name + 2);
  std::copy(extension, extension + 3, name + 9);
  name[12] = 0;
}

// One INT 21h call: 0 when it went through, else DOS's error code.
uint16_t Dos(dos::Registers& r) {
  dos::Intr(0x21, r);
  return (r.flags & dos::kCarry) ? r.ax : 0;
}

uint16_t DosOnHandle(uint8_t function, uint16_t handle) {
  dos::Registers r;
  r.ax = dos::Word(function, 0);
  r.bx = handle;
  return Dos(r);
}

// Whether there is an entry of that name: one that opens, or one that is there but cannot be
// opened (a directory, or what is no file), as against no such file at all.
bool InTheWay(const char* file) {
  dos::Registers r;
  r.ax = 0x3D00;  // open for reading
  r.dsDx = file;
  const uint16_t error = Dos(r);
  if (error == 0) DosOnHandle(0x3E, r.ax);
  return error != dos::kFileNotFound && error != dos::kPathNotFound;
}

// A short count means the disk is full.
uint16_t WriteAnswers(uint16_t handle) {
  for (const AnswerString& a : Answers) {
    uint8_t line[kAnswerLength + 2];
    const uint16_t length = std::min<uint16_t>(a.length, kAnswerLength);
    std::copy(a.chars, a.chars + length, line);
    line[length] = 13;
    line[length + 1] = 10;
    dos::Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(length + 2);
    r.dsDx = line;
    if (const uint16_t error = Dos(r)) return error;
    if (r.ax != length + 2) return dos::kDiskFull;
  }
  return 0;
}

// The file a failed save names: the answer file, or the temporary file when an entry of its
// name is in the way (a directory, a read-only leftover, a link: access denied), so the user
// knows what to remove. A leftover on a full or write-protected disk is not the cause.
char failedFile[13];

struct Reason {
  uint16_t code;
  std::string_view text;
};
constexpr Reason kReasons[] = {
    {dos::kDiskFull, "dISK fULL"},           {dos::kAccessDenied, "aCCESS dENIED"},
    {dos::kPathNotFound, "pATH nOT fOUND"},  {dos::kTooManyOpenFiles, "tOO mANY oPEN fILES"},
    {dos::kWriteProtected, "dISK wRITE-pROTECTED"}, {dos::kWriteFault, "wRITE fAULT"},
    {dos::kGeneralFailure, "gENERAL fAILURE"},
};

// "■ cAN'T sAVE AB-APPLY.VTX: dISK fULL - eSC tRY aGAIN, f10 lEAVE" on the line below the
// form, in the form's colours, blanks after it up to column 79.
void ShowSaveFailure(uint16_t error) {
  TextColor(15);
  WriteAt(1, kMessageRow, "\xFE ");
  TextColor(3);
  Write("cAN'T sAVE ");
  TextColor(11);
  Write(failedFile);
  TextColor(3);
  Write(": ");
  TextColor(11);
  const Reason* reason = std::find_if(std::begin(kReasons), std::end(kReasons),
                                      [error](const Reason& r) { return r.code == error; });
  if (reason != std::end(kReasons)) {
    Write(reason->text);
  } else {
    Write("dOS eRROR ");
    WriteDecimal(error);
  }
  TextColor(3);
  Write(" - eSC tRY aGAIN, f10 lEAVE");
  while (WhereX() <= kMessageWidth) Write(" ");  // what a longer message left goes
  TextColor(kAnswerColour);
}

}  // namespace

void DrawFormScreen() {
  TextColor(4);
  ClrScr();
  // Each byte goes out as a 16-bit store with a zero high byte, so the byte after the
  // image (row 23, column 0) ends up 0 too.
  uint8_t* video = dos::VideoMemory();
  for (size_t i = 0; i < sizeof FormScreen; ++i) {
    video[i] = FormScreen[i];
    video[i + 1] = 0;
  }
  TextColor(8);
  TextBackground(0);
}

void ToggleFieldHighlight(uint8_t column, uint8_t row, uint8_t width) {
  uint8_t* video = dos::VideoMemory();
  for (int i = 0; i < width; ++i) {
    const size_t attribute = (static_cast<size_t>(row) * 80 + column + i) * 2 + 1;
    if (attribute < dos::kVideoSize) video[attribute] ^= 0x10;
  }
}

void WriteAt(uint8_t column, uint8_t row, std::string_view text) {
  GotoXY(column, row);
  Write(text);
}

// The answers go to a temporary file beside the answer file, reach the disk, and the
// temporary file then takes the answer file's name in one step: a save that fails leaves
// the earlier answer file whole and no temporary file behind.
uint16_t SaveAnswerFile() {
  if (Answers[0].length < 2) return 0;
  char name[13], temporary[13];
  AnswerFileName(name, "VTX");
  AnswerFileName(temporary, "$$$");
  std::copy(name, name + sizeof name, failedFile);
  dos::Registers r;
  r.ax = 0x3C00;
  r.cx = 0;  // no attributes
  r.dsDx = temporary;
  if (const uint16_t error = Dos(r)) {
    if (error == dos::kAccessDenied && InTheWay(temporary)) std::copy(temporary, temporary + sizeof temporary, failedFile);
    return error;
  }
  const uint16_t handle = r.ax;
  uint16_t error = WriteAnswers(handle);
  if (error == 0) error = DosOnHandle(0x68, handle);  // commit: the data reaches the disk
  const uint16_t closed = DosOnHandle(0x3E, handle);
  if (error == 0) error = closed;
  if (error == 0) {
    r = {};
    r.ax = 0x5600;
    r.dsDx = temporary;
    r.esDi = name;
    error = Dos(r);
  }
  if (error != 0) {
    r = {};
    r.ax = 0x4100;
    r.dsDx = temporary;
    Dos(r);
  }
  return error;
}

// Highlight on while a key is awaited, off again before it acts. After a failed save Esc
// tries again and F10 leaves without saving.
void RunApplicationForm() {
  TextColor(kAnswerColour);
  uint8_t field = 0;
  uint8_t key = 0;
  bool saveFailed = false;
  GotoXY(FieldColumn(field), FieldRow(field));
  for (;;) {
    ToggleHighlight(field);
    key = static_cast<uint8_t>(ReadKey());
    ToggleHighlight(field);
    AnswerString& answer = Answers[field];
    switch (key) {
      case kKeyExtended:
        key = static_cast<uint8_t>(ReadKey());
        if (key == kScanDown) {
          field = static_cast<uint8_t>((field + 1) % kFieldCount);
        } else if (key == kScanUp) {
          field = static_cast<uint8_t>(field == 0 ? kFieldCount - 1 : field - 1);
        } else if (key == kScanF2) {
          LoadFont(ProgramFont);
        } else if (key == kScanF10 && saveFailed) {
          return;
        }
        break;
      case kKeyBackspace:
        if (answer.length > 0) --answer.length;
        break;
      case kKeyEnter:
        field = static_cast<uint8_t>((field + 1) % kFieldCount);
        break;
      default:
        if (key >= 32 && key <= 126 && answer.length < std::min<int>(FieldLength(field), kAnswerLength))
          answer.chars[answer.length++] = key;
        break;
    }
    RedrawField(field);
    if (key == kKeyEsc) {
      const uint16_t error = SaveAnswerFile();
      if (error == 0) return;
      ShowSaveFailure(error);
      saveFailed = true;
      RedrawField(field);  // the cursor back after the field's text
    }
  }
}
