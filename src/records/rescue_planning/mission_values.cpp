/*
 * Turns the team and checklist values of a request into lists of entries with a fixed set of keys.
 * Both routines build a new array and leave the input untouched, so unknown keys disappear. Text
 * passes through clean_text with a limit per field, and a refused value ends the whole conversion
 * with no partial result.
 */
#include "records/rescue_planning/mission_values.hpp"

#include <string>

#include "kit/uuid.hpp"

namespace kd::records::rescue_planning {

bool truth_value(const kit::Json& value) { return kit::truthy(value); }

kit::Json normalize_team(const kit::Json& value) {
  kit::Json team = kit::Json::array();
  for (const kit::Json& element : list_field(value, "team")) {
    if (!element.is_object()) {
      continue;
    }
    std::string user_id = clean_text(member(element, "user_id"), 120, "user_id");
    std::string display_name = clean_text(member(element, "display_name"), 160, "display_name");
    if (user_id.empty() && display_name.empty()) {
      continue;
    }
    // An entry needs just one of the two names, so user_id may be stored empty; code that matches
    // users has to allow for that. A missing status becomes "invited".
    std::string status = clean_text(member(element, "status"), 40, "status");
    team.push_back({
        {"user_id", std::move(user_id)},
        {"display_name", std::move(display_name)},
        {"function", clean_text(member(element, "function"), 120, "function")},
        {"status", status.empty() ? std::string("invited") : std::move(status)},
        {"phone", clean_text(member(element, "phone"), 80, "phone")},
    });
  }
  return team;
}

kit::Json normalize_checklist(const kit::Json& value) {
  kit::Json checklist = kit::Json::array();
  for (const kit::Json& element : list_field(value, "checklist")) {
    if (element.is_string()) {
      std::string title = clean_text(element, 240, "title");
      if (!title.empty()) {
        // A bare title becomes a required, open entry with a new id, so it can be ticked off later
        // like any other.
        checklist.push_back({{"id", kit::uuid4_hex()},
                             {"title", std::move(title)},
                             {"required", true},
                             {"done", false},
                             {"done_at", ""},
                             {"done_by", ""}});
      }
      continue;
    }
    if (!element.is_object()) {
      continue;
    }
    std::string title = clean_text(member(element, "title"), 240, "title");
    if (title.empty()) {
      continue;
    }
    // A sent id is kept so that later toggles still find the entry. An entry without "required"
    // counts as required, whereas one without "done" counts as open.
    std::string id = clean_text(member(element, "id"), 80, "id");
    checklist.push_back({
        {"id", id.empty() ? kit::uuid4_hex() : std::move(id)},
        {"title", std::move(title)},
        {"required", element.contains("required") ? truth_value(element.at("required")) : true},
        {"done", truth_value(member(element, "done"))},
        {"done_at", clean_text(member(element, "done_at"), 80, "done_at")},
        {"done_by", clean_text(member(element, "done_by"), 160, "done_by")},
    });
  }
  return checklist;
}

}  // namespace kd::records::rescue_planning
