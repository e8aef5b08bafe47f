#pragma once

// The public-target check for addresses that users type (webhooks, feeds): a request to such an
// address may only reach hosts on the public internet, never the server's own loopback, its
// private network or a cloud metadata address.
//
//   const PublicTarget target = check_public_url(url, resolver);  // throws PublicTargetError
//   HttpRequest request = ...;
//   pin_to(request, target);  // connects only to the checked addresses
//
// The host is taken with the HTTP client's own URL parser, resolved exactly once, and every
// address of the answer is judged; the request is then pinned to those addresses, so a second,
// different DNS answer can never lead it elsewhere. Nothing here logs.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kd::kit {

struct HttpRequest;

struct IpAddress {
  bool v6 = false;
  // Network order; an IPv4 address fills the first four bytes.
  std::array<std::uint8_t, 16> bytes{};

  // Strict numeric forms only ("10.0.0.1", "2a00:1::1"; no brackets, no zone, no "010.1").
  static std::optional<IpAddress> parse(std::string_view text);
  std::string text() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Whether the IANA IPv4 and IPv6 special-purpose address registries leave the address globally
// reachable: the most specific entry that covers it decides, an address no entry covers is
// reachable. Multicast (224.0.0.0/4, ff00::/8) and site-local fec0::/10 are refused too. An IPv6
// form that carries an IPv4 address (IPv4-mapped ::ffff:a.b.c.d, IPv4-translated
// ::ffff:0:a.b.c.d, NAT64 64:ff9b::a.b.c.d, IPv4-compatible ::a.b.c.d) is judged by that address.
bool is_globally_reachable(const IpAddress& address);
// Loopback: 127.0.0.0/8 and ::1 (also in the IPv6 forms above).
bool is_loopback(const IpAddress& address);

// The ASCII form of a host name (IDNA2008 with the UTS #46 mapping, libidn2): an international
// name becomes its punycode form, full-width letters and ideographic full stops their ASCII
// counterparts, in lower case; an ASCII name is returned as it is. None for a name that has no
// ASCII form.
std::optional<std::string> ascii_host_name(std::string_view name);

// Name resolution behind a seam, so tests can answer as a changing DNS would.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The numeric addresses of `host` for stream connections to `port`, without repeats; empty
  // when the name does not resolve. May block; must not throw for a name that does not resolve.
  virtual std::vector<std::string> resolve(const std::string& host, std::uint16_t port) const = 0;
};

// getaddrinfo.
const HostResolver& system_resolver();

enum class TargetRefusal {
  InvalidUrl,     // no URL the HTTP client can send to
  NotPublicName,  // empty, "localhost", or a name under .local or .internal
  Unresolved,     // the name does not resolve, or resolves to nothing
  NotGlobal,      // an address that is not globally reachable (or no address at all)
};

// what() names the reason in English and never the URL, which may carry a secret.
class PublicTargetError : public std::runtime_error {
 public:
  explicit PublicTargetError(TargetRefusal reason);
  TargetRefusal reason() const noexcept { return reason_; }

 private:
  TargetRefusal reason_;
};

struct PublicTargetOptions {
  // Lets loopback addresses pass (only tests that reach a local server set this).
  bool allow_loopback = false;
};

struct PublicTarget {
  // The name as judged: trimmed, in its ASCII form, without trailing dots, case-folded; an IPv6
  // literal without brackets.
  std::string host;
  std::uint16_t port = 0;
  // Every address of the one resolution, all judged reachable, in the resolver's order.
  std::vector<std::string> addresses;
};

// Judges a host name for connections to `port`: its ASCII form (a name without one is refused as
// NotPublicName), the name rules, then one resolution, then every address. A numeric address is
// judged as it is, without asking the resolver.
PublicTarget check_public_host(std::string_view host, std::uint16_t port,
                               const HostResolver& resolver = system_resolver(),
                               const PublicTargetOptions& options = {});

// The host and port of `url` as the HTTP client reads them (kit::parse_url), judged as above.
PublicTarget check_public_url(std::string_view url,
                              const HostResolver& resolver = system_resolver(),
                              const PublicTargetOptions& options = {});

// Makes `request` connect only to the target's checked addresses, without proxy and without
// following redirects.
void pin_to(HttpRequest& request, const PublicTarget& target);

}  // namespace kd::kit
