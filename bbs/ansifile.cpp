#include "bbs/ansifile.h"

#include <cstddef>
#include <vector>

#include "bbs/host.h"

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

ShownFile FindShownFile(const DosFileSystem& dos, std::string_view name) {
  const std::string n(name);
  std::vector<std::string> tries{n, n + ".ANS"};
  if (n.find_first_of("\\/:") == std::string::npos) {
    tries.push_back(std::string(kTextDirName) + "\\" + n);
    tries.push_back(std::string(kTextDirName) + "\\" + n + ".ANS");
  }
  OpenFailure failure = OpenFailure::kNotFound;
  for (const std::string& t : tries) {
    OpenedFile opened = dos.Open(t);
    if (opened.fd) return {std::move(opened), t};
    if (opened.failure != OpenFailure::kNotFound) failure = opened.failure;
  }
  return {OpenedFile{UniqueFd(), failure}, n};
}

}  // namespace bbs
