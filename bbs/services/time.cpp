#include <ctime>

#include "bbs/services/services.h"

namespace bbs {

int32_t Time(HostContext* c, int32_t* destination) {
  const auto now = static_cast<int32_t>(c->fixed_time >= 0 ? c->fixed_time : std::time(nullptr));
  if (destination) *destination = now;
  return now;
}

HostBrokenTime* LocalTime(HostContext* c, const int32_t* t) {
  const time_t when = t ? static_cast<time_t>(*t) : std::time(nullptr);
  struct tm tm {};
  localtime_r(&when, &tm);
  auto s16 = [](int v) { return static_cast<int16_t>(v); };
  c->broken_time = HostBrokenTime{s16(tm.tm_sec),  s16(tm.tm_min),  s16(tm.tm_hour),
                                  s16(tm.tm_mday), s16(tm.tm_mon),  s16(tm.tm_year),
                                  s16(tm.tm_wday), s16(tm.tm_yday), s16(tm.tm_isdst)};
  return &c->broken_time;
}

void Delay(HostContext* c, int32_t milliseconds) { c->caller.Delay(milliseconds); }

}  // namespace bbs
