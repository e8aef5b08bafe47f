#pragma once

// Random and name-based UUIDs, written as Python's uuid module writes them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kd::kit {

using UuidBytes = std::array<unsigned char, 16>;

// The namespaces of RFC 4122, under the names Python gives them.
inline constexpr std::string_view NAMESPACE_DNS = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
inline constexpr std::string_view NAMESPACE_URL = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
inline constexpr std::string_view NAMESPACE_OID = "6ba7b812-9dad-11d1-80b4-00c04fd430c8";
inline constexpr std::string_view NAMESPACE_X500 = "6ba7b814-9dad-11d1-80b4-00c04fd430c8";

// Random version-4 UUID as 32 lower-case hex digits (Python's uuid4().hex).
std::string uuid4_hex();
// The same, dashed 8-4-4-4-12 (Python's str(uuid4())).
std::string uuid4();

// Reads the dashed form or 32 hex digits, in either case; nullopt for anything else.
std::optional<UuidBytes> parse_uuid(std::string_view text);
// Dashed, lower case.
std::string format_uuid(const UuidBytes& bytes);

// As Python's uuid.uuid5: SHA-1 of the namespace bytes and the name (UTF-8), version 5, dashed.
std::string uuid5(const UuidBytes& namespace_uuid, std::string_view name);
// Takes the namespace as text; throws ValueError when it is no UUID.
std::string uuid5(std::string_view namespace_uuid, std::string_view name);

}  // namespace kd::kit
