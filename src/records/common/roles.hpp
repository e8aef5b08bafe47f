#pragma once

// The caller's role keys as the server passes them, and the test whether they grant a role set.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kd::records::common {

using RoleKeys = std::vector<std::string>;

// How long a role key may be; longer ones are cut.
inline constexpr std::size_t kRoleKeyLimit = 80;

// A role key as the stores compare it: trimmed, cut to kRoleKeyLimit code points, ASCII letters in
// lower case (the role vocabulary is ASCII). NUL characters stay: they never match a role.
std::string clean_role_key(std::string_view key);

// The cleaned keys without empty ones and repeats, sorted by code point.
std::vector<std::string> clean_role_keys(const RoleKeys& roles);

// Whether one of `roles`, cleaned, is in `role_set`. Empty keys count for nothing.
bool holds_role(const RoleKeys& roles, std::span<const std::string_view> role_set);

// Whether the sorted `keys` (as clean_role_keys gives them) hold `key`.
bool has_role_key(const std::vector<std::string>& keys, std::string_view key);

}  // namespace kd::records::common
