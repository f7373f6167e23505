#include <climits>

#include "bbs/services/services.h"

namespace bbs {

int32_t DivideLong(HostContext*, int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}

uint32_t ShiftLeftLong(HostContext*, uint32_t v, uint16_t n) { return n >= 32 ? 0 : v << n; }

uint32_t ShiftRightLong(HostContext*, uint32_t v, uint16_t n) { return n >= 32 ? 0 : v >> n; }

int16_t Random(HostContext* c) {
  c->random_state = c->random_state * 22695477u + 1u;
  return static_cast<int16_t>((c->random_state >> 16) & 0x7FFF);
}

}  // namespace bbs
