#include <cstring>

#include "bbs/services/services.h"

namespace bbs {

int16_t ReadUserRecordService(HostContext* c, void* buffer, int32_t index) {
  if (!buffer) return 0;
  if (auto room = RoomInBlock(c, buffer); room && *room < kUserRecordSize) {
    Misuse(c, "asked for a user record into a block too small for it");
    return 0;
  }
  auto record = ReadUserRecord(UsersDir(c->options), index);
  if (!record) {
    // a record the host does not have (past the end of the file, or no file to read) reads as a deleted
    // one, so that a lookup confirming an index hit passes it over
    UserRecord none{};
    PutLong(none, kUserAttributesOffset, kUserDeleted);
    std::memcpy(buffer, none.data(), kUserRecordSize);
    return 0;
  }
  std::memcpy(buffer, record->data(), kUserRecordSize);
  return 1;
}

}  // namespace bbs
