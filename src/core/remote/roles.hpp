#pragma once

// The role vocabulary of server sessions: role keys, their German labels and presentation, their
// precedence and the capability keys each role grants. The server sends the real capability list
// with every session; this table decides only what the studio shows for role keys.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"

namespace kd::core::remote {

using CapabilitySet = std::set<std::string, std::less<>>;
using CapabilityTable = std::map<std::string, CapabilitySet, std::less<>>;

struct RolePresentation {
  std::string_view description;
  std::string_view icon;
  std::string_view color;
};

// Role keys, highest first.
extern const std::vector<std::string> ROLE_PRIORITY;

const std::map<std::string, std::string, std::less<>>& ROLE_LABELS();
const std::map<std::string, RolePresentation, std::less<>>& ROLE_PRESENTATION();

// The base table and the extension table; a role grants the union of its two entries.
const CapabilityTable& CAPABILITIES();
const CapabilityTable& ROLE_EXTENSION_CAPABILITIES();

// Union of both tables over the roles; an empty list counts as guest, unknown keys add nothing.
CapabilitySet capabilities_for(const std::vector<std::string>& roles);

// Whether the roles grant "*" or the key.
bool has_capability(const std::vector<std::string>& roles, std::string_view capability);

// The first key of ROLE_PRIORITY that the roles hold, "guest" when none does.
std::string primary_role(const std::vector<std::string>& roles);

// One role record per key in the given order (id = position + 100, key, name, description, icon,
// color); an empty list gives the guest record.
std::vector<kit::Json> role_objects(const std::vector<std::string>& roles);

// Title case as the role names of unknown keys use it: every run of letters starts upper case.
std::string title_case(std::string_view text);

}  // namespace kd::core::remote
