#pragma once

// Who may do what with rescue missions, and the mission view: what a caller sees of a stored
// mission record.

#include <array>
#include <string>
#include <string_view>

#include "kit/json.hpp"
#include "records/common/roles.hpp"

namespace kd::records::rescue_planning {

// The caller's role keys as the server passes them.
using common::RoleKeys;

// Workspace (assigned missions only), timeline entries and checklist toggles on assigned missions,
// sync.
inline constexpr std::array<std::string_view, 6> READER_ROLES = {
    "admin", "board", "press", "member", "moderator", "secretary"};
// Create, update, every mission, the view without the personal-data removals, timeline entries
// and checklist toggles on any mission.
inline constexpr std::array<std::string_view, 4> MANAGER_ROLES = {"admin", "board", "moderator",
                                                                  "secretary"};
// The confidential location of every mission, cost entries.
inline constexpr std::array<std::string_view, 3> PRIVATE_ROLES = {"admin", "board", "moderator"};

// Any status may follow any other; the last two count as not active.
inline constexpr std::array<std::string_view, 9> MISSION_STATUSES = {
    "draft",        "alerted",  "assembling", "en_route", "on_site",
    "transporting", "handover", "completed",  "cancelled"};

// Whether one of `roles`, trimmed and lower-cased, is in `role_set`. Empty keys count for nothing.
using common::holds_role;

bool is_mission_status(std::string_view status);

// "completed" and "cancelled" are over; every other status is active.
bool is_active_status(std::string_view status);

// Whether `user_id` is not empty and equals the user id of one of the mission's team entries.
bool is_assigned(const kit::Json& mission, std::string_view user_id);

// A deep copy of the stored record for the caller: the confidential location only for a private
// role or an assigned caller (`sensitive_location_redacted` says which), and for callers without a
// manager role no costs (nor the detail of their timeline entries), no internal note, no e-mail
// addresses of emergency contacts and no phone numbers of other team members. `privacy_scope` is
// "management" or "assigned".
kit::Json mission_view(const kit::Json& mission, const RoleKeys& roles, std::string_view user_id);

}  // namespace kd::records::rescue_planning
