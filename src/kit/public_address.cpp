#include "kit/public_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <idn2.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kit/http.hpp"
#include "kit/text.hpp"

namespace kd::kit {

namespace {

// The IANA IPv4 and IPv6 Special-Purpose Address Registries, column "Globally Reachable". Entries
// marked N/A there (deprecated relays, Teredo, 6to4) count as not reachable: nothing vouches for
// where they lead.
struct RegistryEntry {
  const char* prefix;
  bool reachable;
};

constexpr RegistryEntry kRegistry[] = {
    // IPv4
    {"0.0.0.0/8", false},           // "this network"
    {"0.0.0.0/32", false},          // "this host on this network"
    {"10.0.0.0/8", false},          // private use
    {"100.64.0.0/10", false},       // shared address space
    {"127.0.0.0/8", false},         // loopback
    {"169.254.0.0/16", false},      // link local
    {"172.16.0.0/12", false},       // private use
    {"192.0.0.0/24", false},        // IETF protocol assignments
    {"192.0.0.0/29", false},        // IPv4 service continuity prefix
    {"192.0.0.8/32", false},        // IPv4 dummy address
    {"192.0.0.9/32", true},         // port control protocol anycast
    {"192.0.0.10/32", true},        // traversal using relays around NAT anycast
    {"192.0.0.170/32", false},      // NAT64/DNS64 discovery
    {"192.0.0.171/32", false},      // NAT64/DNS64 discovery
    {"192.0.2.0/24", false},        // documentation (TEST-NET-1)
    {"192.31.196.0/24", true},      // AS112-v4
    {"192.52.193.0/24", true},      // AMT
    {"192.88.99.0/24", false},      // deprecated 6to4 relay anycast (N/A)
    {"192.168.0.0/16", false},      // private use
    {"192.175.48.0/24", true},      // direct delegation AS112 service
    {"198.18.0.0/15", false},       // benchmarking
    {"198.51.100.0/24", false},     // documentation (TEST-NET-2)
    {"203.0.113.0/24", false},      // documentation (TEST-NET-3)
    {"224.0.0.0/4", false},         // multicast (its own registry; never a web server)
    {"240.0.0.0/4", false},         // reserved
    {"255.255.255.255/32", false},  // limited broadcast
    // IPv6
    {"::1/128", false},           // loopback
    {"::/128", false},            // unspecified
    {"::ffff:0:0/96", false},     // IPv4-mapped (judged by the IPv4 address instead)
    {"64:ff9b::/96", true},       // IPv4-IPv6 translation (judged by the IPv4 address instead)
    {"64:ff9b:1::/48", false},    // local-use IPv4-IPv6 translation
    {"100::/64", false},          // discard-only
    {"100:0:0:1::/64", false},    // dummy IPv6 prefix
    {"2001::/23", false},         // IETF protocol assignments
    {"2001::/32", false},         // Teredo (N/A)
    {"2001:1::1/128", true},      // port control protocol anycast
    {"2001:1::2/128", true},      // TURN anycast
    {"2001:1::3/128", true},      // DNS-SD service registration protocol anycast
    {"2001:2::/48", false},       // benchmarking
    {"2001:3::/32", true},        // AMT
    {"2001:4:112::/48", true},    // AS112-v6
    {"2001:10::/28", false},      // deprecated ORCHID (N/A)
    {"2001:20::/28", true},       // ORCHIDv2
    {"2001:30::/28", true},       // drone remote ID entity tags
    {"2001:db8::/32", false},     // documentation
    {"2002::/16", false},         // 6to4 (N/A)
    {"2620:4f:8000::/48", true},  // direct delegation AS112 service
    {"3fff::/20", false},         // documentation
    {"5f00::/16", false},         // segment routing SIDs
    {"fc00::/7", false},          // unique local
    {"fe80::/10", false},         // link-local unicast
    {"fec0::/10", false},         // deprecated site-local unicast
    {"ff00::/8", false},          // multicast
};

struct Range {
  IpAddress base;
  int length;
  bool reachable;
};

bool starts_with_prefix(const IpAddress& address, const Range& range) {
  if (address.v6 != range.base.v6) return false;
  const int full = range.length / 8;
  for (int i = 0; i < full; ++i) {
    if (address.bytes[static_cast<std::size_t>(i)] != range.base.bytes[static_cast<std::size_t>(i)])
      return false;
  }
  const int rest = range.length % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  const auto index = static_cast<std::size_t>(full);
  return (address.bytes[index] & mask) == (range.base.bytes[index] & mask);
}

const std::vector<Range>& registry() {
  static const std::vector<Range> ranges = [] {
    std::vector<Range> parsed;
    for (const RegistryEntry& entry : kRegistry) {
      const std::string_view text = entry.prefix;
      const auto slash = text.find('/');
      Range range{*IpAddress::parse(text.substr(0, slash)),
                  std::stoi(std::string(text.substr(slash + 1))), entry.reachable};
      parsed.push_back(range);
    }
    return parsed;
  }();
  return ranges;
}

// The IPv4 address that an IPv6 form carries, or the address itself. Each of these forms reaches
// (or is translated to) the IPv4 host, so it is judged as that host: IPv4-mapped ::ffff:a.b.c.d,
// IPv4-translated ::ffff:0:a.b.c.d, the NAT64 well-known prefix 64:ff9b::a.b.c.d and the old
// IPv4-compatible ::a.b.c.d (:: and ::1 excepted, which are themselves).
IpAddress embedded_ipv4(const IpAddress& address) {
  if (!address.v6) return address;
  static constexpr std::uint8_t kPrefixes[][12] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},     // ::ffff:0:0/96
      {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0},     // ::ffff:0:0:0/96
      {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0},  // 64:ff9b::/96
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // ::/96
  };
  const auto* bytes = address.bytes.data();
  bool carries = false;
  for (const auto& prefix : kPrefixes) {
    if (std::memcmp(bytes, prefix, sizeof prefix) == 0) carries = true;
  }
  const bool unspecified_or_loopback =
      std::all_of(bytes, bytes + 15, [](std::uint8_t b) { return b == 0; }) && bytes[15] <= 1;
  if (!carries || unspecified_or_loopback) return address;
  IpAddress v4;
  std::copy_n(address.bytes.begin() + 12, 4, v4.bytes.begin());
  return v4;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class SystemResolver final : public HostResolver {
 public:
  std::vector<std::string> resolve(const std::string& host, std::uint16_t port) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = nullptr;
      if (entry->ai_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
      } else if (entry->ai_family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
      } else {
        continue;
      }
      if (::inet_ntop(entry->ai_family, raw, text, sizeof text) == nullptr) continue;
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
        addresses.emplace_back(text);
      }
    }
    return addresses;
  }
};

const char* refusal_text(TargetRefusal reason) {
  switch (reason) {
    case TargetRefusal::InvalidUrl:
      return "Target refused: not a usable URL";
    case TargetRefusal::NotPublicName:
      return "Target refused: not a public host name";
    case TargetRefusal::Unresolved:
      return "Target refused: the host name does not resolve";
    case TargetRefusal::NotGlobal:
      return "Target refused: an address of the host is not globally reachable";
  }
  return "Target refused";
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string owned(text);
  IpAddress address;
  if (::inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (::inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

std::string IpAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

bool is_globally_reachable(const IpAddress& candidate) {
  const IpAddress address = embedded_ipv4(candidate);
  const Range* best = nullptr;
  for (const Range& range : registry()) {
    if (starts_with_prefix(address, range) && (best == nullptr || range.length > best->length)) {
      best = &range;
    }
  }
  return best == nullptr || best->reachable;
}

bool is_loopback(const IpAddress& candidate) {
  const IpAddress address = embedded_ipv4(candidate);
  if (!address.v6) return address.bytes[0] == 127;
  return address == *IpAddress::parse("::1");
}

std::optional<std::string> ascii_host_name(std::string_view name) {
  if (is_ascii(name)) return std::string(name);
  const std::string owned(name);
  char* converted = nullptr;
  // UTS #46 mapping (full-width letters, ideographic full stops, case) and IDNA2008 labels.
  if (::idn2_to_ascii_8z(owned.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) !=
      IDN2_OK) {
    return std::nullopt;
  }
  const std::unique_ptr<char, decltype(&::idn2_free)> owner(converted, &::idn2_free);
  std::string ascii(converted);
  if (!is_ascii(ascii)) return std::nullopt;
  return ascii;
}

const HostResolver& system_resolver() {
  static const SystemResolver instance;
  return instance;
}

PublicTargetError::PublicTargetError(TargetRefusal reason)
    : std::runtime_error(refusal_text(reason)), reason_(reason) {}

PublicTarget check_public_host(std::string_view host, std::uint16_t port,
                               const HostResolver& resolver, const PublicTargetOptions& options) {
  // The rules judge the name as it goes out: an international name in its ASCII form.
  const std::optional<std::string> ascii = ascii_host_name(strip(host));
  if (!ascii) throw PublicTargetError(TargetRefusal::NotPublicName);
  std::string_view name = *ascii;
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  PublicTarget target;
  target.host = casefold(name);
  target.port = port;
  if (target.host.empty() || target.host == "localhost" || ends_with(target.host, ".local") ||
      ends_with(target.host, ".internal")) {
    throw PublicTargetError(TargetRefusal::NotPublicName);
  }

  std::vector<std::string> answer;
  if (IpAddress::parse(target.host)) {
    answer.push_back(target.host);
  } else {
    answer = resolver.resolve(target.host, port);
    if (answer.empty()) throw PublicTargetError(TargetRefusal::Unresolved);
  }
  for (const std::string& text : answer) {
    const std::optional<IpAddress> address = IpAddress::parse(text);
    if (!address) throw PublicTargetError(TargetRefusal::NotGlobal);
    if (!is_globally_reachable(*address) && !(options.allow_loopback && is_loopback(*address))) {
      throw PublicTargetError(TargetRefusal::NotGlobal);
    }
    std::string canonical = address->text();
    if (std::find(target.addresses.begin(), target.addresses.end(), canonical) ==
        target.addresses.end()) {
      target.addresses.push_back(std::move(canonical));
    }
  }
  return target;
}

PublicTarget check_public_url(std::string_view url, const HostResolver& resolver,
                              const PublicTargetOptions& options) {
  UrlParts parts;
  try {
    parts = parse_url(url);
  } catch (const HttpError&) {
    throw PublicTargetError(TargetRefusal::InvalidUrl);
  }
  return check_public_host(parts.host, parts.port, resolver, options);
}

void pin_to(HttpRequest& request, const PublicTarget& target) {
  request.pinned_addresses = target.addresses;
  request.environment_proxy = false;
  request.follow_redirects = false;
}

}  // namespace kd::kit
