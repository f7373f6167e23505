// A peer's IP address without its port (an IPv4 peer of a listener for both as IPv4), and ranges of them, as
// the sysop names trusted proxies: "ADDRESS" or "ADDRESS/BITS".
#pragma once
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bbs {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
  bool operator==(const IpAddress&) const = default;
};

std::optional<IpAddress> IpOf(const sockaddr_storage& address);
// Numeric only ("192.0.2.7", "2001:db8::1", "::ffff:192.0.2.7" as IPv4); nothing for a name or anything else.
std::optional<IpAddress> ParseIp(std::string_view text);
std::string IpText(const IpAddress& address);

struct IpRange {
  IpAddress base;
  int bits = 0;
  bool Contains(const IpAddress& address) const;
};

std::optional<IpRange> ParseIpRange(std::string_view text);

}  // namespace bbs
