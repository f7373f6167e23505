#include "bbs/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace bbs {

namespace {

// ::ffff:a.b.c.d is the IPv4 address a.b.c.d
IpAddress FromV6(const in6_addr& a) {
  IpAddress ip;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    std::memcpy(ip.bytes.data(), &a.s6_addr[12], 4);
    return ip;
  }
  ip.v6 = true;
  std::memcpy(ip.bytes.data(), a.s6_addr, 16);
  return ip;
}

}  // namespace

std::optional<IpAddress> IpOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, 4);
    return ip;
  }
  if (address.ss_family == AF_INET6) return FromV6(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
  return std::nullopt;
}

std::optional<IpAddress> ParseIp(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string s(text);
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &v4, 4);
    return ip;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) return FromV6(v6);
  return std::nullopt;
}

std::string IpText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
  return text;
}

bool IpRange::Contains(const IpAddress& address) const {
  if (address.v6 != base.v6) return false;
  int left = bits;
  for (size_t i = 0; left > 0; ++i, left -= 8) {
    const auto mask = static_cast<uint8_t>(left >= 8 ? 0xFF : 0xFF << (8 - left));
    if ((address.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<IpRange> ParseIpRange(std::string_view text) {
  const size_t slash = text.find('/');
  const auto base = ParseIp(text.substr(0, slash));
  if (!base) return std::nullopt;
  IpRange range{*base, base->v6 ? 128 : 32};
  if (slash == std::string_view::npos) return range;
  const std::string_view bits = text.substr(slash + 1);
  int n = -1;
  const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
  if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || n < 0 || n > range.bits)
    return std::nullopt;
  range.bits = n;
  return range;
}

}  // namespace bbs
