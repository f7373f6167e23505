// The files doorhost --web serves, built into the program (tools/embedfiles): the door's page, its terminal,
// its font. A request names one of them by its path; nothing a request says reaches the file system.
#pragma once
#include <cstddef>
#include <string_view>

namespace bbs {

struct WebFile {
  std::string_view path;  // "/" for the page itself
  std::string_view type;  // Content-Type
  std::string_view etag;  // quoted, from the bytes
  std::string_view body;
};

// Sorted by path.
extern const WebFile kWebFiles[];
extern const size_t kWebFileCount;

// The file at the path (without a query), or nothing.
const WebFile* FindWebFile(std::string_view path);

}  // namespace bbs
