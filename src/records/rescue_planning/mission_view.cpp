/*
 * Decides which statuses count, who belongs to a mission and what a caller may see of it.
 * mission_view copies the record and then removes fields in two independent steps: the location by
 * private role or assignment, the other personal data by manager role. The stored record is never
 * changed.
 */
#include "records/rescue_planning/mission_view.hpp"

#include <algorithm>

namespace kd::records::rescue_planning {

namespace {

bool same_user(const kit::Json& entry, std::string_view user_id) {
  // An empty caller id must match nobody. Team entries may carry user_id "" when just a display
  // name was given, and comparing the two would make an anonymous caller a team member.
  if (user_id.empty() || !entry.is_object()) {
    return false;
  }
  const auto it = entry.find("user_id");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == user_id;
}

}  // namespace

bool is_mission_status(std::string_view status) {
  return std::find(MISSION_STATUSES.begin(), MISSION_STATUSES.end(), status) !=
         MISSION_STATUSES.end();
}

bool is_active_status(std::string_view status) {
  return status != "completed" && status != "cancelled";
}

bool is_assigned(const kit::Json& mission, std::string_view user_id) {
  if (user_id.empty() || !mission.is_object()) {
    return false;
  }
  const auto team = mission.find("team");
  if (team == mission.end() || !team->is_array()) {
    return false;
  }
  return std::any_of(team->begin(), team->end(),
                     [&](const kit::Json& entry) { return same_user(entry, user_id); });
}

kit::Json mission_view(const kit::Json& mission, const RoleKeys& roles, std::string_view user_id) {
  kit::Json view = mission.is_object() ? mission : kit::Json::object();
  const bool manager = holds_role(roles, MANAGER_ROLES);

  // Being a manager is not enough here: a secretary sees costs and notes, but the location only
  // when on the team. An assigned member sees the location but no costs.
  if (holds_role(roles, PRIVATE_ROLES) || is_assigned(mission, user_id)) {
    view["sensitive_location_redacted"] = false;
  } else {
    view.erase("sensitive_location");
    view["sensitive_location_redacted"] = true;
  }

  if (!manager) {
    view.erase("costs");
    view.erase("internal_note");
    if (auto contacts = view.find("emergency_contacts");
        contacts != view.end() && contacts->is_array()) {
      kit::Json kept = kit::Json::array();
      for (kit::Json& contact : *contacts) {
        // A bare text or number may itself be an address; only objects can be stripped safely.
        if (contact.is_object()) {
          contact.erase("email");
          kept.push_back(std::move(contact));
        }
      }
      *contacts = std::move(kept);
    }
    // The cost entry's timeline line names what the costs were for: hidden with the costs.
    if (auto timeline = view.find("timeline"); timeline != view.end() && timeline->is_array()) {
      for (kit::Json& entry : *timeline) {
        if (!entry.is_object()) continue;
        const auto action = entry.find("action");
        if (action != entry.end() && action->is_string() &&
            action->get_ref<const std::string&>() == "rescue.cost.added") {
          // The entry itself stays, so the caller still sees when something was recorded. The
          // action text must match the one add_cost writes.
          entry["detail"] = "";
        }
      }
    }
    if (auto team = view.find("team"); team != view.end() && team->is_array()) {
      for (kit::Json& entry : *team) {
        // An entry without a user id belongs to nobody's account, so its phone stays hidden too.
        if (entry.is_object() && !same_user(entry, user_id)) {
          entry.erase("phone");
        }
      }
    }
  }

  // The scope follows from the role alone; assignment does not change it.
  view["privacy_scope"] = manager ? "management" : "assigned";
  return view;
}

}  // namespace kd::records::rescue_planning
