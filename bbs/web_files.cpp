#include "bbs/web_files.h"

#include <algorithm>

namespace bbs {

const WebFile* FindWebFile(std::string_view path) {
  const WebFile* end = kWebFiles + kWebFileCount;
  const WebFile* found =
      std::lower_bound(kWebFiles, end, path, [](const WebFile& f, std::string_view p) { return f.path < p; });
  return found != end && found->path == path ? found : nullptr;
}

}  // namespace bbs
