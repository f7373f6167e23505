#include <cstdio>
#include <string>

#include "bbs/services/services.h"

namespace bbs {

namespace {

std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

int Print(HostContext* c, const char* format, FormatArgs& args) {
  if (!format) return 0;
  const std::string text = FormatV(format, args.list);
  c->caller.Write(text);
  return static_cast<int>(text.size());
}

int Format(HostContext* c, char* buffer, const char* format, FormatArgs& args) {
  if (!buffer || !format) return 0;
  const std::string text = FormatV(format, args.list);
  StoreText(c, buffer, text, "HostFormat");
  return static_cast<int>(text.size());
}

void ClearToEol(HostContext* c) { c->caller.Write("\x1b[K"); }

}  // namespace bbs
