#include "bbs/ansifile.h"

#include <cstddef>

namespace bbs {

namespace {
constexpr size_t kSauceSize = 128;
constexpr size_t kCommentLineSize = 64;
constexpr size_t kCommentCountOffset = 104;
}  // namespace

std::string_view ShownPart(std::string_view file) {
  if (const size_t eof = file.find('\x1a'); eof != std::string_view::npos) return file.substr(0, eof);
  // A SAUCE record written without the end-of-file byte before it.
  if (file.size() >= kSauceSize && file.substr(file.size() - kSauceSize, 7) == "SAUCE00") {
    size_t end = file.size() - kSauceSize;
    const auto comments = static_cast<unsigned char>(file[end + kCommentCountOffset]);
    const size_t block = 5 + comments * kCommentLineSize;
    if (comments > 0 && end >= block && file.substr(end - block, 5) == "COMNT") end -= block;
    return file.substr(0, end);
  }
  return file;
}

}  // namespace bbs
