// libFuzzer target: any bytes as USERS.BBS and USERSIDX.BBS, read as the users tool's commands read them: the
// whole records and a torn tail, the index's disagreements, each record's line of the list. The first two
// bytes say where the records end; with the first byte's top bit set there is no index file.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/users_base.h"
#include "bbs/users_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t split = (size_t{data[0]} << 8 | data[1]) * 4 % (rest.size() + 1);
  const std::string_view records = rest.substr(0, split);
  const std::optional<std::string_view> index =
      data[0] & 0x80 ? std::nullopt : std::optional<std::string_view>(rest.substr(split));
  const bbs::UsersBase base = bbs::ReadUsersBase(records, index);
  if (base.records.size() * bbs::kUserRecordSize + base.torn_tail != records.size()) std::abort();
  if ((base.torn_tail == 0) != bbs::TornTailText(base).empty()) std::abort();
  for (const std::string& problem : bbs::IndexProblems(base))
    if (problem.find('\n') != std::string::npos) std::abort();
  for (size_t k = 0; k < base.records.size(); ++k)
    if (bbs::ListLine(k, base.records[k]).find('\n') != std::string::npos) std::abort();
  return 0;
}
