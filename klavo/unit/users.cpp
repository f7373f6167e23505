// VTXUNiT's user lookups through the host's user index, the caller's flags, a line search in a text file, and
// the small conversions and file reads they stand on.
#include <array>

#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"

namespace {

constexpr int NameSize = 100;             // a name or alias copy: 99 characters and the terminator
constexpr int PathSize = 100;             // the index path and the text-file path
constexpr int UserDirRoom = 86;           // PathSize - 1 - the length of IndexName
constexpr int LineLimit = 150;            // characters of a text-file line
constexpr int LineSize = 160;
constexpr const char* IndexName = "\\usersidx.bbs";
constexpr int32_t EntrySize = 8;          // nameCrc, aliasCrc

// The standard CRC-32's table (reflected polynomial 0xEDB88320), one entry a byte value.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();
static_assert(CrcTable[0] == 0x00000000u && CrcTable[1] == 0x77073096u && CrcTable[255] == 0x2D02EF8Du);

uint8_t Upper(uint8_t c) { return static_cast<uint8_t>(HostToUpper(c) & 0xFF); }

// The digit rule over at most `digits` characters, each step v = v * 16 + d done by `times16`.
template <typename Value, typename Times16>
Value HexValue(const char* s, int digits, Times16 times16) {
  Value v = 0;
  for (int i = 0; i < digits && s[i] != '\0'; ++i) {
    const int c = Upper(static_cast<uint8_t>(s[i]));
    const int d = c < ':' ? c - '0' : c - 'A' + 10;
    v = static_cast<Value>(times16(v) + static_cast<Value>(d));
  }
  return v;
}

bool NameFits(const char* name) { return BoundedLength(name, NameSize) < NameSize; }

// The user index, or null when it cannot be opened (or its directory would not fit the path).
HostFile* OpenIndex() {
  const unsigned char* settings = HostSettings();
  if (settings == nullptr) return nullptr;
  const char* dir = reinterpret_cast<const char*>(settings + kSettingsUserDirOffset);
  if (BoundedLength(dir, UserDirRoom + 1) > UserDirRoom) return nullptr;
  char path[PathSize];
  HostCopyString(path, dir);
  HostAppendString(path, IndexName);
  return HostOpenFile(path, "rb");
}

// The index of the entry whose field ends just before the file's position.
int32_t EntryBeforePosition(HostFile* index) { return HostDivideLong(HostFilePosition(index) - 4, EntrySize); }

void SkipLong(HostFile* file) {
  for (int i = 0; i < 4; ++i) HostReadFileByte(file);
}

// FindUserByName (aliasField false) and FindUserByAlias (true): one field of each entry compared, a hit
// confirmed by its record.
int32_t FindUserByField(const char* name, bool aliasField) {
  if (!NameFits(name)) return -1;
  auto* record = static_cast<unsigned char*>(HostAllocItems(1, kUserRecordSize));
  if (record == nullptr) ExitModule();
  const uint32_t crc = NameCrc(name);
  HostFile* index = OpenIndex();
  if (index == nullptr) {
    HostFree(record);
    return -1;
  }
  if (aliasField) SkipLong(index);  // the first nameCrc
  int32_t found = -1;
  while (HostEndOfFile(index) == 0) {
    const uint32_t v = ReadLong(index);
    // A value the end of the file cut short is no entry.
    if (HostEndOfFile(index) == 0 && v == crc) {
      const int32_t k = EntryBeforePosition(index);
      HostReadUserRecord(record, k);
      if ((RecordLong(record, kUserAttributesOffset) & kUserAttributeDeleted) == 0) {
        found = k;
        break;
      }
    }
    SkipLong(index);  // the other field
  }
  HostCloseFile(index);
  HostFree(record);
  return found;
}

}  // namespace

int BoundedLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

uint16_t HexToWord(const char* s) {
  return HexValue<uint16_t>(s, 4, [](uint16_t v) { return static_cast<uint16_t>(v * 16); });
}

uint32_t HexToLong(const char* s) {
  return HexValue<uint32_t>(s, 8, [](uint32_t v) { return HostShiftLeftLong(v, 4); });
}

void UpperCase(char* s, uint16_t n) {
  for (uint32_t i = 0; (n == 0 || i < n) && s[i] != '\0'; ++i)
    s[i] = static_cast<char>(Upper(static_cast<uint8_t>(s[i])));
}

uint8_t FileExists(const char* path) {
  HostFile* file = HostOpenFile(path, "rb");
  if (file == nullptr) return 0;
  HostCloseFile(file);
  return 1;
}

uint32_t ReadLong(HostFile* file) {
  uint32_t v = static_cast<uint32_t>(HostReadFileByte(file) & 0xFF);
  for (uint16_t shift = 8; shift < 32; shift = static_cast<uint16_t>(shift + 8))
    v += HostShiftLeftLong(static_cast<uint32_t>(HostReadFileByte(file) & 0xFF), shift);
  return v;
}

uint32_t NameCrc(const char* name) {
  char copy[NameSize];
  HostCopyString(copy, "");
  HostAppendChars(copy, name, NameSize - 1);
  UpperCase(copy, HostStringLength(copy));
  uint32_t crc = 0xFFFFFFFFu;
  for (const char* p = copy; *p != '\0'; ++p)
    crc = CrcTable[(crc ^ static_cast<uint8_t>(*p)) & 0xFF] ^ (HostShiftRightLong(crc, 8) & 0x00FFFFFFu);
  return crc;
}

int32_t FindUserCrc(const char* name) {
  if (!NameFits(name)) return -1;
  const uint32_t crc = NameCrc(name);
  HostFile* index = OpenIndex();
  if (index == nullptr) return -1;
  int32_t found = -1;
  while (HostEndOfFile(index) == 0) {
    const uint32_t v = ReadLong(index);
    if (HostEndOfFile(index) == 0 && v == crc) {
      found = EntryBeforePosition(index);
      break;
    }
  }
  HostCloseFile(index);
  return found;
}

int32_t FindUserByName(const char* name) { return FindUserByField(name, false); }

int32_t FindUserByAlias(const char* name) { return FindUserByField(name, true); }

int32_t FindUser(const char* name) {
  const int32_t byName = FindUserByName(name);
  const int32_t byAlias = FindUserByAlias(name);  // searched whatever the name gave
  return byName != -1 ? byName : byAlias;
}

uint8_t FindLineInFile(const char* text, const char* fileName) {
  const char* home = HostHomeDir();
  if (home == nullptr) home = "";
  if (BoundedLength(home, PathSize) + BoundedLength(fileName, PathSize) >= PathSize) return 1;
  char path[PathSize];
  HostFormat(path, "%s%s", home, fileName);
  if (FileExists(path) == 0) return 1;
  HostFile* file = HostOpenFile(path, "r");
  if (file == nullptr) return 1;
  bool found = false;
  char line[LineSize];
  while (HostEndOfFile(file) == 0) {
    ReadLine(line, LineLimit, file);
    if (HostCompareStrings(text, line) == 0) found = true;  // the whole file is read even after a match
  }
  HostCloseFile(file);
  return found ? 0 : 1;
}

uint8_t LacksUserFlags(uint32_t flags) {
  const unsigned char* user = CurrentUser();
  const uint32_t held = user != nullptr ? RecordLong(user, kUserFlagsOffset) : 0;
  bool hit = false;
  for (int i = 1; i <= 32; ++i) {
    const uint32_t mask = HostShiftLong(1, static_cast<uint16_t>(32 - i));
    if ((held & mask) != 0 && (flags & mask) != 0) hit = true;
  }
  return hit ? 0 : 1;
}
