/*
 * Brings role keys into one comparable form and tests them against role sets; holds_role cleans
 * raw keys itself, while has_role_key relies on a list already prepared by clean_role_keys.
 */
#include "records/common/roles.hpp"

#include <algorithm>

#include "kit/text.hpp"

namespace kd::records::common {

std::string clean_role_key(std::string_view key) {
  return kit::ascii_lower(kit::truncate_code_points(kit::strip(key), kRoleKeyLimit));
}

std::vector<std::string> clean_role_keys(const RoleKeys& roles) {
  std::vector<std::string> keys;
  keys.reserve(roles.size());
  for (const std::string& role : roles) {
    std::string key = clean_role_key(role);
    if (!key.empty()) {
      keys.push_back(std::move(key));
    }
  }
  // Byte order of UTF-8 is code point order.
  std::sort(keys.begin(), keys.end());
  // std::unique drops only neighbouring repeats, so the sort must come first.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Only the caller's roles are cleaned; the entries of role_set must already be trimmed and in
// lower case to match.
bool holds_role(const RoleKeys& roles, std::span<const std::string_view> role_set) {
  return std::any_of(roles.begin(), roles.end(), [&](const std::string& role) {
    const std::string key = clean_role_key(role);
    return !key.empty() && std::find(role_set.begin(), role_set.end(), key) != role_set.end();
  });
}

bool has_role_key(const std::vector<std::string>& keys, std::string_view key) {
  // Binary search needs the sorted order, and `key` is compared as given, without cleaning.
  return std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace kd::records::common
