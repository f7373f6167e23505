#include "pc/frontend/web/written_files.h"

#include <system_error>

namespace pc {

namespace fs = std::filesystem;

WrittenFiles::WrittenFiles(fs::path directory) : directory_(std::move(directory)) {
  seen_ = Scan();
  for (auto& [name, seen] : seen_) seen.counted = true;
}

std::map<std::string, WrittenFiles::Seen> WrittenFiles::Scan() const {
  std::map<std::string, Seen> now;
  std::error_code ec;
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileError;
    if (!fs::is_regular_file(it->symlink_status(fileError))) continue;  // a link is no file of the program's
    Seen s;
    s.size = it->file_size(fileError);
    s.time = it->last_write_time(fileError);
    if (!fileError) now[it->path().filename().string()] = s;
  }
  return now;
}

std::vector<std::string> WrittenFiles::Look() {
  std::vector<std::string> settled;
  std::map<std::string, Seen> now = Scan();
  for (auto& [name, seen] : now) {
    const auto before = seen_.find(name);
    if (before == seen_.end() || !(before->second == seen)) continue;  // new or changed: look again
    seen.counted = before->second.counted;
    if (!seen.counted) {
      seen.counted = true;
      settled.push_back(name);
    }
  }
  seen_ = std::move(now);
  return settled;
}

}  // namespace pc
