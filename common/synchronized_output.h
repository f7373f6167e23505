// Synchronized output (DEC private mode 2026): a terminal that knows the mode shows what comes between
// the two markers at once, so it never paints a frame half drawn; one that does not know it ignores them.
#pragma once
#include <string_view>

namespace termsync {

inline constexpr std::string_view kBegin = "\x1b[?2026h";
inline constexpr std::string_view kEnd = "\x1b[?2026l";

}  // namespace termsync
