// The files a program leaves in its directory, for the page to offer: a file that is new or
// changed since the last look counts once it has stood unchanged over one more look, so a file
// the program writes and renames at once (its temporary) never counts, and each save of a
// file counts once.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pc {

class WrittenFiles {
 public:
  // What the directory holds already does not count.
  explicit WrittenFiles(std::filesystem::path directory);
  // The regular files that have settled since the last look, by name.
  std::vector<std::string> Look();
  const std::filesystem::path& directory() const { return directory_; }

 private:
  struct Seen {
    uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    bool counted = false;
    bool operator==(const Seen& o) const { return size == o.size && time == o.time; }
  };
  std::map<std::string, Seen> Scan() const;

  std::filesystem::path directory_;
  std::map<std::string, Seen> seen_;
};

}  // namespace pc
