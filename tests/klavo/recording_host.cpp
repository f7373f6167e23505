#include "recording_host.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "klavo/host/host.h"

namespace {

std::string Quoted(const char* s) { return s == nullptr ? std::string("null") : std::string(s); }

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

bool LogReads(HostContext* h) { return h->logReads; }

int32_t DivideLong(HostContext* h, int32_t a, int32_t b) {
  h->Log("HostDivideLong", std::to_string(a) + ", " + std::to_string(b));
  return b == 0 ? 0 : a / b;
}
uint32_t ShiftLeftLong(HostContext* h, uint32_t v, uint16_t n) {
  h->Log("HostShiftLeftLong", std::to_string(v) + ", " + std::to_string(n));
  return n >= 32 ? 0 : v << n;
}
uint32_t ShiftRightLong(HostContext* h, uint32_t v, uint16_t n) {
  h->Log("HostShiftRightLong", std::to_string(v) + ", " + std::to_string(n));
  return n >= 32 ? 0 : v >> n;
}
HostFile* OpenFile(HostContext* h, const char* path, const char* mode) {
  h->Log("HostOpenFile", Quoted(path) + ", " + Quoted(mode));
  auto it = h->files.find(path);
  if (it == h->files.end()) return nullptr;
  auto* f = new HostFile{it->first, it->second};
  h->openFiles.insert(f);
  return f;
}
int16_t CloseFile(HostContext* h, HostFile* f) {
  h->Log("HostCloseFile", f != nullptr ? f->path : "null");
  if (h->openFiles.erase(f) == 0) {
    h->faults.push_back("close of a file not open");
    return -1;
  }
  delete f;
  return 0;
}
int32_t FilePosition(HostContext* h, HostFile* f) {
  h->Log("HostFilePosition", "");
  return static_cast<int32_t>(f->position);
}
int16_t ReadFileByte(HostContext* h, HostFile* f) {
  h->Log("HostReadFileByte", "");
  if (f->position >= f->content.size()) {
    f->atEnd = true;
    return -1;
  }
  return static_cast<unsigned char>(f->content[f->position++]);
}
int16_t ReadFileChar(HostContext* h, HostFile* f) {
  if (LogReads(h)) h->Log("HostReadFileChar", "");
  if (f->position >= f->content.size()) {
    f->atEnd = true;
    return -1;
  }
  return static_cast<unsigned char>(f->content[f->position++]);
}
int16_t EndOfFile(HostContext* h, HostFile* f) {
  if (LogReads(h)) h->Log("HostEndOfFile", "");
  return f->atEnd ? 1 : 0;
}
int PrintOut(HostContext* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  h->Log("HostPrint", format, text);
  return static_cast<int>(text.size());
}
int FormatInto(HostContext* h, char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  std::string text = VFormat(format, copy);
  va_end(copy);
  // Written as a DOS sprintf would: unbounded, so an overflow of the door's buffer shows under ASan.
  const int n = std::vsprintf(buffer, format, args);
  va_end(args);
  h->Log("HostFormat", format, text);
  return n;
}
int16_t ToUpper(HostContext* h, int16_t c) {
  h->Log("HostToUpper", std::string(1, static_cast<char>(c)));
  return (c >= 'a' && c <= 'z') ? static_cast<int16_t>(c - 'a' + 'A') : c;
}
int16_t ParseInt(HostContext* h, const char* s) {
  h->Log("HostParseInt", Quoted(s));
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  uint16_t v = 0;
  while (*s >= '0' && *s <= '9') v = static_cast<uint16_t>(v * 10 + static_cast<uint16_t>(*s++ - '0'));
  return static_cast<int16_t>(negative ? static_cast<uint16_t>(-v) : v);
}
int16_t Random(HostContext* h) {
  h->Log("HostRandom", "");
  if (h->randoms.empty()) return 0;
  return h->randoms[h->randomNext++ % h->randoms.size()];
}
void Free(HostContext* h, void* block) {
  h->Log("HostFree", "");
  if (h->liveBlocks.erase(block) == 0) {
    h->faults.push_back("free of a block not allocated");
    return;
  }
  std::free(block);
}
void* Alloc(HostContext* h, uint16_t size) {
  h->Log("HostAlloc", std::to_string(size));
  if (++h->allocs == h->failAllocAt) return nullptr;
  void* block = std::malloc(size);
  std::memset(block, 0x55, size);  // the door must set the first byte itself
  h->liveBlocks.insert(block);
  return block;
}
void* AllocItems(HostContext* h, uint16_t count, uint16_t size) {
  h->Log("HostAllocItems", std::to_string(count) + ", " + std::to_string(size));
  if (h->failAllocItems) return nullptr;
  const std::size_t bytes = std::size_t{count} * size;
  void* block = std::malloc(bytes);
  std::memset(block, 0x55, bytes);
  h->liveBlocks.insert(block);
  return block;
}
char* CopyString(HostContext* h, char* d, const char* s) {
  if (LogReads(h)) h->Log("HostCopyString", Quoted(s));
  return std::strcpy(d, s);
}
char* AppendString(HostContext* h, char* d, const char* s) {
  h->Log("HostAppendString", Quoted(s));
  return std::strcat(d, s);
}
char* AppendChars(HostContext* h, char* d, const char* s, uint16_t n) {
  if (LogReads(h)) h->Log("HostAppendChars", Quoted(s) + ", " + std::to_string(n));
  return std::strncat(d, s, n);
}
uint16_t StringLength(HostContext* h, const char* s) {
  h->Log("HostStringLength", Quoted(s));
  return static_cast<uint16_t>(std::strlen(s));
}
int16_t CompareStrings(HostContext* h, const char* a, const char* b) {
  h->Log("HostCompareStrings", Quoted(a) + ", " + Quoted(b));
  return std::strcmp(a, b) == 0 ? 0 : 1;
}
int32_t Time(HostContext* h, int32_t* destination) {
  h->Log("HostTime", destination == nullptr ? "null" : "destination");
  const int32_t now = 1000000;
  if (destination != nullptr) *destination = now;
  return now;
}
HostBrokenTime* LocalTime(HostContext* h, const int32_t* t) {
  h->Log("HostLocalTime", t != nullptr ? std::to_string(*t) : "null");
  h->brokenTime = HostBrokenTime{};
  h->brokenTime.seconds = h->seconds;
  return &h->brokenTime;
}
void Delay(HostContext* h, int32_t ms) { h->Log("HostDelay", std::to_string(ms)); }
int16_t MenuFunction(HostContext* h, int16_t function, const char* data) {
  h->Log("HostMenuFunction", std::to_string(function) + ", " + Quoted(data));
  return 0;
}
void InstallHook(HostContext* h, int16_t kind, HostKeyHook hook, void* moduleData) {
  h->Log("HostInstallHook", std::to_string(kind) + (moduleData == &ModuleHeader ? ", module" : ", other"));
  if (kind == kHookKeyboard) h->keyHook = hook;
}
void EndShow(HostContext* h) { h->Log("HostEndShow", ""); }
void BeginShow(HostContext* h) { h->Log("HostBeginShow", ""); }
int16_t ShowFile(HostContext* h, const char* name, const char* second) {
  h->Log("HostShowFile", Quoted(name) + ", " + Quoted(second));
  return 1;
}
int16_t ReadUserRecord(HostContext* h, void* buffer, int32_t index) {
  h->Log("HostReadUserRecord", std::to_string(index));
  if (index < 0 || static_cast<std::size_t>(index) >= h->userRecords.size()) {
    std::memset(buffer, 0, kUserRecordSize);
    return 0;
  }
  std::memcpy(buffer, h->userRecords[static_cast<std::size_t>(index)].data(), kUserRecordSize);
  return 1;
}
int16_t PollKey(HostContext* h) {
  h->Log("HostPollKey", "");
  ++h->polls;
  if (auto hook = h->hookKeysAtPoll.find(h->polls); hook != h->hookKeysAtPoll.end() && h->keyHook != nullptr) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", hook->second);
    h->Log("KeyHook", text, std::to_string(h->keyHook(hook->second)));
  }
  if (!h->pollAnswers.empty()) {
    const int16_t answer = h->pollAnswers.front();
    h->pollAnswers.pop_front();
    return answer;
  }
  if (h->polls >= h->pollLimit) return 27;
  if (h->polls == h->keyAfterPolls) return h->keyCode;
  return 0;
}
void ClearToEol(HostContext* h) { h->Log("HostClearToEol", ""); }

uint8_t StoreKeystroke(HostContext* h, uint8_t scan, uint8_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X, %02X", scan, character);
  h->Log("StoreKeystroke", text);
  if (h->keyboardBuffer.size() >= kHostKeystrokeBufferKeys) return 1;
  h->keyboardBuffer.push_back(static_cast<uint16_t>(scan << 8 | character));
  return 0;
}
void FlushTypeAhead(HostContext* h, uint8_t inputFunction) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", inputFunction);
  h->Log("FlushTypeAhead", text);
  h->keyboardBuffer.clear();
}

template <typename Fn>
void Fill(int slot, Fn fn) {
  ModuleHeader.hostCallTable[slot] = reinterpret_cast<uintptr_t>(fn);
}

}  // namespace

std::string LoggedCall::ToString() const {
  std::string s = name + "(" + args + ")";
  if (!text.empty() || name == "HostPrint" || name == "HostFormat") s += " = " + text;
  return s;
}

HostContext::~HostContext() {
  for (void* b : liveBlocks) std::free(b);
  for (HostFile* f : openFiles) delete f;
}

void HostContext::Log(const char* name, std::string args, std::string text) {
  calls.push_back(LoggedCall{name, std::move(args), std::move(text)});
}

void InstallRecordingHost(HostContext& host) {
  for (int i = 0; i < kHostCallSlots; ++i) ModuleHeader.hostCallTable[i] = kHostCallPlaceholder;
  for (int i = 0; i < kHostDataEntries; ++i) ModuleHeader.hostDataBlock[i] = kHostDataPlaceholder;
  Fill(kHostDivideLong, &DivideLong);
  Fill(kHostShiftLeftLong, &ShiftLeftLong);
  Fill(kHostShiftRightLong, &ShiftRightLong);
  Fill(kHostShiftLong, &ShiftLeftLong);
  Fill(kHostOpenFile, &OpenFile);
  Fill(kHostFilePosition, &FilePosition);
  Fill(kHostReadFileByte, &ReadFileByte);
  Fill(kHostAllocItems, &AllocItems);
  Fill(kHostCompareStrings, &CompareStrings);
  Fill(kHostInstallHook, &InstallHook);
  Fill(kHostShowFile, &ShowFile);
  Fill(kHostReadUserRecord, &ReadUserRecord);
  Fill(kHostCloseFile, &CloseFile);
  Fill(kHostReadFileChar, &ReadFileChar);
  Fill(kHostPrint, &PrintOut);
  Fill(kHostFormat, &FormatInto);
  Fill(kHostEndOfFile, &EndOfFile);
  Fill(kHostToUpper, &ToUpper);
  Fill(kHostParseInt, &ParseInt);
  Fill(kHostRandom, &Random);
  Fill(kHostFree, &Free);
  Fill(kHostAlloc, &Alloc);
  Fill(kHostCopyString, &CopyString);
  Fill(kHostAppendString, &AppendString);
  Fill(kHostAppendChars, &AppendChars);
  Fill(kHostStringLength, &StringLength);
  Fill(kHostTime, &Time);
  Fill(kHostLocalTime, &LocalTime);
  Fill(kHostDelay, &Delay);
  Fill(kHostMenuFunction, &MenuFunction);
  Fill(kHostEndShow, &EndShow);
  Fill(kHostBeginShow, &BeginShow);
  Fill(kHostPollKey, &PollKey);
  Fill(kHostClearToEol, &ClearToEol);

  host.homeDirStorage = host.homeDir;
  ModuleHeader.hostDataBlock[kDataCurrentUser] = reinterpret_cast<uintptr_t>(host.currentUser);
  ModuleHeader.hostDataBlock[kDataHostHomeDir] = reinterpret_cast<uintptr_t>(host.homeDirStorage.c_str());
  ModuleHeader.hostDataBlock[kDataHostSettings] = reinterpret_cast<uintptr_t>(host.settings);
  host.ownServices = HostOwnServices{kHostOwnServicesMark, sizeof(HostOwnServices), &StoreKeystroke, &FlushTypeAhead};
  if (host.offerOwnServices)
    ModuleHeader.hostDataBlock[kDataHostOwnServices] = reinterpret_cast<uintptr_t>(&host.ownServices);
  ModuleHeader.hostSlot.context = &host;
}

int RunModule(const std::vector<std::string>& words) {
  std::vector<std::string> storage{"KLAVO"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ModuleHeader.moduleEntry(static_cast<int>(storage.size()), argv.data());
}

std::vector<std::string> CallStrings(const HostContext& host, bool withoutReads) {
  std::vector<std::string> out;
  for (const LoggedCall& c : host.calls) {
    if (withoutReads && (c.name == "HostReadFileChar" || c.name == "HostAppendChars" ||
                         c.name == "HostCopyString" || c.name == "HostEndOfFile"))
      continue;
    out.push_back(c.ToString());
  }
  return out;
}

std::string Output(const HostContext& host) {
  std::string out;
  for (const LoggedCall& c : host.calls)
    if (c.name == "HostPrint") out += c.text;
  return out;
}

std::string Print(const std::string& text) { return "HostPrint(" + text + ") = " + text; }
std::string PrintS(const std::string& text) { return "HostPrint(%s) = " + text; }
std::string Format(const std::string& format, const std::string& text) {
  return "HostFormat(" + format + ") = " + text;
}
