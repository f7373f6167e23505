#include "bbs/log.h"
#include "bbs/services/services.h"

namespace bbs {

HostFile* OpenFile(HostContext* c, const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  OpenedFile opened = c->dos.Open(path);
  if (!opened.fd) {
    HostLog("no file %s for the door: %s", path, Describe(opened.failure));
    return nullptr;
  }
  auto file = DosFile::Open(std::move(opened.fd), mode);
  if (!file) {
    HostLog("no file %s for the door: mode \"%s\" is not one for reading", path, mode);
    return nullptr;
  }
  auto* handle = new HostFile{std::move(file), path};
  c->files.insert(handle);
  return handle;
}

int32_t FilePosition(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  return static_cast<int32_t>(f->file->Position());
}

int16_t ReadFileChar(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  return static_cast<int16_t>(f->file->ReadChar());
}

int16_t CloseFile(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  c->files.erase(f);
  delete f;
  return 0;
}

int16_t EndOfFile(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return 1;
  return f->file->AtEnd() ? 1 : 0;
}

}  // namespace bbs
