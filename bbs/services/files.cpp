#include <sys/stat.h>

#include "bbs/log.h"
#include "bbs/services/services.h"

namespace bbs {

HostFile* OpenFile(HostContext* c, const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  OpenedFile opened = c->dos.Open(path);
  if (!opened.fd) {
    Refused(c, path, Describe(opened.failure));
    return nullptr;
  }
  if (struct stat st {}; fstat(opened.fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMostDoorFileBytes) {
    Refused(c, path, "larger than the " + std::to_string(kMostDoorFileBytes >> 20) + " MiB a door reads of a file");
    return nullptr;
  }
  auto file = DosFile::Open(std::move(opened.fd), mode);
  if (!file) {
    Refused(c, path, std::string("mode \"") + LogText(mode) + "\" is not one for reading");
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

// Once the caller's part has ended (a signal, a hang-up), a file reads as ended: a door's loop over it stops
// at once and the door goes on to its end steps.
int16_t ReadFileChar(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f) || c->caller.PartEnded()) return -1;
  return static_cast<int16_t>(f->file->ReadChar());
}

int16_t CloseFile(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f)) return -1;
  c->files.erase(f);
  delete f;
  return 0;
}

int16_t EndOfFile(HostContext* c, HostFile* f) {
  if (!KnownFile(c, f) || c->caller.PartEnded()) return 1;
  return f->file->AtEnd() ? 1 : 0;
}

}  // namespace bbs
