// The public-address check: a URL or host passes only when every address it leads to is public
// (judged here by a second, independent reading of the special ranges), the name is resolved at
// most once, and the target is pinned to exactly the addresses of that one answer. Nothing but
// PublicTargetError ever leaves the check.

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_target.hpp"
#include "kit/public_address.hpp"

namespace {

using kd::kit::IpAddress;

bool public_ipv4(const std::uint8_t* a) {
  const bool special =
      a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= 224 ||  // this net, private, loopback,
                                                                // multicast, reserved, broadcast
      (a[0] == 100 && (a[1] & 0xC0) == 64) ||                   // shared address space
      (a[0] == 169 && a[1] == 254) ||                           // link local
      (a[0] == 172 && (a[1] & 0xF0) == 16) ||                   // private
      (a[0] == 192 && a[1] == 168) ||                           // private
      (a[0] == 192 && a[1] == 0 && a[2] == 0 && a[3] != 9 && a[3] != 10) ||  // protocol
      (a[0] == 192 && a[1] == 0 && a[2] == 2) ||                             // documentation
      (a[0] == 198 && a[1] == 51 && a[2] == 100) ||                          // documentation
      (a[0] == 203 && a[1] == 0 && a[2] == 113) ||                           // documentation
      (a[0] == 198 && (a[1] & 0xFE) == 18) ||                                // benchmarking
      (a[0] == 192 && a[1] == 88 && a[2] == 99);                             // 6to4 relays
  return !special;
}

// The IPv4 address that an IPv6 form carries (mapped, compatible, translated, NAT64), or nullptr.
const std::uint8_t* carried_ipv4(const IpAddress& address) {
  if (!address.v6) return nullptr;
  const std::uint8_t* b = address.bytes.data();
  in6_addr raw;
  std::memcpy(&raw, b, sizeof raw);
  const std::array<std::uint8_t, 12> nat64 = {0, 0x64, 0xFF, 0x9B};
  const std::array<std::uint8_t, 12> translated = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (IN6_IS_ADDR_V4MAPPED(&raw) || IN6_IS_ADDR_V4COMPAT(&raw) ||
      std::memcmp(b, nat64.data(), nat64.size()) == 0 ||
      std::memcmp(b, translated.data(), translated.size()) == 0) {
    return b + 12;
  }
  return nullptr;
}

bool loopback(const IpAddress& address) {
  if (!address.v6) return address.bytes[0] == 127;
  in6_addr raw;
  std::memcpy(&raw, address.bytes.data(), sizeof raw);
  const std::uint8_t* carried = carried_ipv4(address);
  return IN6_IS_ADDR_LOOPBACK(&raw) || (carried != nullptr && carried[0] == 127);
}

// glibc's own tests of the IPv6 kinds, and the IPv4 address that the carrying forms lead to.
bool public_address(const IpAddress& address) {
  const std::uint8_t* b = address.bytes.data();
  if (!address.v6) return public_ipv4(b);
  if (const std::uint8_t* carried = carried_ipv4(address)) return public_ipv4(carried);
  in6_addr raw;
  std::memcpy(&raw, b, sizeof raw);
  if (IN6_IS_ADDR_UNSPECIFIED(&raw) || IN6_IS_ADDR_LOOPBACK(&raw) || IN6_IS_ADDR_LINKLOCAL(&raw) ||
      IN6_IS_ADDR_SITELOCAL(&raw) || IN6_IS_ADDR_MULTICAST(&raw)) {
    return false;
  }
  if ((b[0] & 0xFE) == 0xFC) return false;                                         // unique local
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
  const std::array<std::uint8_t, 6> local_nat64 = {0, 0x64, 0xFF, 0x9B, 0, 1};
  if (std::memcmp(b, local_nat64.data(), local_nat64.size()) == 0) return false;
  if (b[0] == 0x20 && b[1] == 0x02) return public_ipv4(b + 2);   // 6to4
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) {  // Teredo: server, client
    const std::array<std::uint8_t, 4> client = {
        static_cast<std::uint8_t>(~b[12]), static_cast<std::uint8_t>(~b[13]),
        static_cast<std::uint8_t>(~b[14]), static_cast<std::uint8_t>(~b[15])};
    return public_ipv4(b + 4) && public_ipv4(client.data());
  }
  return true;
}

class AnswerResolver final : public kd::kit::HostResolver {
 public:
  explicit AnswerResolver(std::vector<std::string> answer) : answer_(std::move(answer)) {}
  std::vector<std::string> resolve(const std::string& /*host*/,
                                   std::uint16_t /*port*/) const override {
    ++lookups_;
    return answer_;
  }
  const std::vector<std::string>& answer() const { return answer_; }
  int lookups() const { return lookups_; }

 private:
  std::vector<std::string> answer_;
  mutable int lookups_ = 0;
};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void check_target(std::string_view place, std::uint8_t mode, const AnswerResolver& resolver) {
  const kd::kit::PublicTargetOptions options{.allow_loopback = (mode & 2) != 0};
  kd::kit::PublicTarget target;
  try {
    target = (mode & 1) != 0 ? kd::kit::check_public_url(place, resolver, options)
                             : kd::kit::check_public_host(
                                   place, static_cast<std::uint16_t>(mode << 4), resolver, options);
  } catch (const kd::kit::PublicTargetError&) {
    KD_FUZZ_CHECK(resolver.lookups() <= 1);
    return;
  }
  KD_FUZZ_CHECK(resolver.lookups() <= 1);
  KD_FUZZ_CHECK(!target.addresses.empty());
  KD_FUZZ_CHECK(!target.host.empty() && target.host != "localhost" && target.host.back() != '.');
  KD_FUZZ_CHECK(!ends_with(target.host, ".local") && !ends_with(target.host, ".internal"));
  for (const std::string& text : target.addresses) {
    const std::optional<IpAddress> address = IpAddress::parse(text);
    KD_FUZZ_CHECK(address.has_value());
    KD_FUZZ_CHECK(public_address(*address) || (options.allow_loopback && loopback(*address)));
  }
  if (resolver.lookups() == 1) {
    // Every address of the answer was judged and is pinned; nothing else is.
    std::vector<std::string> judged;
    for (const std::string& text : resolver.answer()) {
      const std::optional<IpAddress> address = IpAddress::parse(text);
      KD_FUZZ_CHECK(address.has_value());
      if (std::find(judged.begin(), judged.end(), address->text()) == judged.end()) {
        judged.push_back(address->text());
      }
    }
    KD_FUZZ_CHECK(judged == target.addresses);
  } else {
    // A numeric host is judged as it is.
    const std::optional<IpAddress> literal = IpAddress::parse(target.host);
    KD_FUZZ_CHECK(literal.has_value());
    KD_FUZZ_CHECK(target.addresses == std::vector<std::string>{literal->text()});
  }
}

// An address from raw bytes: its text reads back as itself, and the registry calls it reachable
// only when it is public.
void check_address(kd::fuzz::InputReader& reader) {
  IpAddress address;
  address.v6 = (reader.byte() & 1) != 0;
  for (std::size_t i = 0; i < (address.v6 ? 16u : 4u); ++i) address.bytes[i] = reader.byte();
  KD_FUZZ_CHECK(IpAddress::parse(address.text()) == address);
  if (kd::kit::is_globally_reachable(address)) KD_FUZZ_CHECK(public_address(address));
  if (loopback(address)) KD_FUZZ_CHECK(kd::kit::is_loopback(address));
  if (kd::kit::is_loopback(address)) KD_FUZZ_CHECK(!public_address(address));
}

}  // namespace

KD_FUZZ_TARGET(public_address) {
  kd::fuzz::InputReader reader(input);
  check_address(reader);
  const std::uint8_t mode = reader.byte();
  const std::string_view place = reader.until('\n');
  std::vector<std::string> answer;
  while (!reader.empty()) answer.emplace_back(reader.until('\n'));
  check_target(place, mode, AnswerResolver(std::move(answer)));
}
