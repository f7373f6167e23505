// The part of an ANSI file a caller is shown: everything before the DOS end-of-file byte
// 0x1A, and never the SAUCE record (with its comment block) at the end.
#pragma once
#include <string_view>

namespace bbs {

std::string_view ShownPart(std::string_view file);

}  // namespace bbs
