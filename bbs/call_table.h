// The call table a module reaches the host through: the slot list (every service this host provides), and
// the one dispatcher every call goes through before its service runs.
#pragma once
#include <cstdint>

#include "klavo/host/abi.h"

namespace bbs {

// The entry stored in a slot (the unprovided ones report their slot number and return 0).
uintptr_t ServiceAddress(int slot);
bool ServiceProvided(int slot);

// The record of the host's own services, whose entries go through the same dispatcher.
HostOwnServices OwnServices();

}  // namespace bbs
