#include <cstdlib>

#include "bbs/log.h"
#include "bbs/services/services.h"

namespace bbs {

namespace {

void* TakeBlock(HostContext* c, size_t size) {
  if (c->heap_in_use + size > c->options.heap_limit) {
    HostLog("refused the door a block of %zu bytes: it holds %llu of the %llu bytes it may (--heap)", size,
            static_cast<unsigned long long>(c->heap_in_use), static_cast<unsigned long long>(c->options.heap_limit));
    return nullptr;
  }
  if (size == 0) size = 1;
  void* p = std::calloc(size, 1);
  if (!p) {
    HostLog("refused the door a block of %zu bytes: the host is out of memory", size);
    return nullptr;
  }
  c->blocks[reinterpret_cast<uintptr_t>(p)] = size;
  c->heap_in_use += size;
  return p;
}

}  // namespace

void* AllocItems(HostContext* c, uint16_t count, uint16_t size) { return TakeBlock(c, size_t{count} * size_t{size}); }

void* Alloc(HostContext* c, uint16_t size) { return TakeBlock(c, size); }

void Free(HostContext* c, void* block) {
  if (!block) return;
  auto it = c->blocks.find(reinterpret_cast<uintptr_t>(block));
  if (it == c->blocks.end()) {
    Misuse(c, "gave back a block it was not given");
    return;
  }
  c->heap_in_use -= it->second;
  c->blocks.erase(it);
  std::free(block);
}

}  // namespace bbs
