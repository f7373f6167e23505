// An ANSI or text file a caller is shown: which file its name stands for, and the part of it shown.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/dospath.h"

namespace bbs {

// The part shown: everything before the DOS end-of-file byte 0x1A, and never the SAUCE record (with its
// comment block) at the end.
std::string_view ShownPart(std::string_view file);

// The first file that opens of those the name stands for: the name as given or with ".ANS", in the home
// directory or its text directory (a name with a directory in it only where it says). When none opens,
// the most telling reason of the tries.
struct ShownFile {
  OpenedFile opened;
  std::string dos_name;  // the name that opened
};
ShownFile FindShownFile(const DosFileSystem& dos, std::string_view name);

}  // namespace bbs
