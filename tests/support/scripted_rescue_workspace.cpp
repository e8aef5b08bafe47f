/*
 * Keeps rescue missions as JSON and serves them through two routes of a fake server. The GET route
 * shows the whole workspace; the POST route hands its list to sync, which works through the
 * mutations one by one, puts each under either applied or conflicts, and returns both lists with
 * the workspace as it then stands. sync and the public readers take the mutex, while the helpers
 * ending in _locked expect it to be held already. A change is built on a copy and replaces the
 * stored mission only once it is accepted.
 */
#include "support/scripted_rescue_workspace.hpp"

#include <utility>

#include "records/rescue_planning/mission_view.hpp"

namespace kd::test {

using kit::Json;

namespace {

constexpr std::size_t kRememberedIds = 1000;
// Every entry the workspace writes carries this time and actor.
constexpr const char* kServerTime = "2026-05-01T10:00:00+00:00";
constexpr const char* kActor = "max";

// A missing key and a value that is not a string both give an empty string, so callers need just
// one check for either.
std::string text(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

ScriptedRescueWorkspace::ScriptedRescueWorkspace(Json missions) : missions_(std::move(missions)) {}

void ScriptedRescueWorkspace::serve(FakeServer& server) {
  server.on("GET", "/v1/rescue-planning",
            [this](const RecordedRequest&) { return FakeResponse::json(200, workspace()); });
  server.on("POST", "/v1/rescue-planning/sync", [this](const RecordedRequest& request) {
    const Json body = request.json();
    // Only a body of the wrong shape fails the whole request; a single bad mutation becomes a
    // conflict inside a 200 answer, and the others are still handled.
    if (!body.is_object() || !body.contains("mutations") || !body["mutations"].is_array()) {
      return FakeResponse::json(422, {{"detail", "Ungültige Synchronisierung."}});
    }
    return FakeResponse::json(200, sync(body["mutations"]));
  });
}

Json ScriptedRescueWorkspace::workspace() const {
  std::lock_guard lock(mutex_);
  return workspace_locked();
}

Json ScriptedRescueWorkspace::mission(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& mission : missions_) {
    if (text(mission, "id") == id) return mission;
  }
  return nullptr;
}

int ScriptedRescueWorkspace::times_applied(const std::string& mutation_id) const {
  std::lock_guard lock(mutex_);
  const auto found = apply_counts_.find(mutation_id);
  return found == apply_counts_.end() ? 0 : found->second;
}

Json ScriptedRescueWorkspace::workspace_locked() const {
  Json missions = Json::array();
  std::int64_t active = 0;
  for (const auto& mission : missions_) {
    // The flag goes on a copy, so the stored missions, and with them mission() and a conflict's
    // `current`, do not gain it.
    Json shown = mission;
    shown["sensitive_location_redacted"] = false;
    missions.push_back(std::move(shown));
    if (records::rescue_planning::is_active_status(text(mission, "status"))) ++active;
  }
  return Json{{"missions", missions},
              {"summary",
               {{"total", missions.size()},
                {"active", active},
                {"offline_capable", true},
                {"server_time", kServerTime}}}};
}

// The pointer leads into missions_, so it may be used only while the lock is held.
Json* ScriptedRescueWorkspace::find_mission_locked(const std::string& id) {
  for (auto& mission : missions_) {
    if (text(mission, "id") == id) return &mission;
  }
  return nullptr;
}

// May be handed only the three kinds sync lets through, since whatever is neither update nor
// timeline is treated as a checklist change. The revision is left to sync.
std::string ScriptedRescueWorkspace::apply_locked(Json& mission, const std::string& kind,
                                                  const Json& payload) {
  if (kind == "update") {
    if (payload.contains("status")) {
      const std::string status = text(payload, "status");
      if (!records::rescue_planning::is_mission_status(status)) {
        return "Unbekannter Einsatzstatus.";
      }
    }
    // An update merges key by key: fields the payload does not name stay as they are. `id` and
    // `revision` are skipped, so a client can neither rename a mission nor choose its revision.
    for (const auto& [key, value] : payload.items()) {
      if (key != "id" && key != "revision") mission[key] = value;
    }
    return {};
  }
  if (kind == "timeline") {
    const std::string detail = text(payload, "detail");
    if (detail.empty()) return "Der Eintrag darf nicht leer sein.";
    const std::string action = text(payload, "action");
    mission["timeline"].push_back(Json{{"at", kServerTime},
                                       {"actor", kActor},
                                       {"action", action.empty() ? "rescue.note" : action},
                                       {"detail", detail}});
    return {};
  }
  // checklist
  const std::string point = text(payload, "checklist_id");
  for (auto& entry : mission["checklist"]) {
    if (text(entry, "id") == point) {
      // A payload without `done` clears the tick.
      entry["done"] = payload.value("done", false);
      return {};
    }
  }
  return "Checklistenpunkt nicht gefunden.";
}

Json ScriptedRescueWorkspace::sync(const Json& mutations) {
  std::lock_guard lock(mutex_);
  Json applied = Json::array();
  Json conflicts = Json::array();
  for (const auto& mutation : mutations) {
    const std::string id = mutation.is_object() ? text(mutation, "mutation_id") : std::string();
    const std::string mission_id = mutation.is_object() ? text(mutation, "mission_id") : "";
    if (id.empty() || mission_id.empty()) {
      conflicts.push_back(
          Json{{"mutation_id", id}, {"detail", "Mutation und Einsatz-ID sind erforderlich."}});
      continue;
    }
    // This has to come before the revision check. If a mutation expecting revision 4 was applied,
    // the mission now stands at 5, and sending it again would otherwise be answered as a conflict
    // instead of with the earlier result.
    if (const auto earlier = applied_.find(id); earlier != applied_.end()) {
      applied.push_back(earlier->second);
      continue;
    }
    const std::string kind = text(mutation, "kind");
    if (kind != "update" && kind != "timeline" && kind != "checklist") {
      conflicts.push_back(Json{{"mutation_id", id},
                               {"mission_id", mission_id},
                               {"detail", "Diese Offline-Änderung ist nicht erlaubt."}});
      continue;
    }
    Json* mission = find_mission_locked(mission_id);
    if (mission == nullptr) {
      conflicts.push_back(Json{{"mutation_id", id},
                               {"mission_id", mission_id},
                               {"detail", "Rettungseinsatz nicht gefunden."}});
      continue;
    }
    const Json expected = mutation.value("expected_revision", Json(nullptr));
    // Without an expected revision, or with null, the change applies to whatever revision is
    // current.
    if (!expected.is_null() && expected != (*mission)["revision"]) {
      conflicts.push_back(Json{{"mutation_id", id},
                               {"mission_id", mission_id},
                               {"detail", "Der Rettungseinsatz wurde zwischenzeitlich geändert."},
                               {"current", *mission}});
      continue;
    }
    Json changed = *mission;
    const std::string refused =
        apply_locked(changed, kind, mutation.value("payload", Json::object()));
    if (!refused.empty()) {
      conflicts.push_back(
          Json{{"mutation_id", id}, {"mission_id", mission_id}, {"detail", refused}});
      continue;
    }
    changed["revision"] = changed["revision"].get<std::int64_t>() + 1;
    *mission = std::move(changed);
    const Json result{
        {"mutation_id", id}, {"mission_id", mission_id}, {"revision", (*mission)["revision"]}};
    applied.push_back(result);
    applied_[id] = result;
    applied_order_.push_back(id);
    // The 1001st applied id pushes out the oldest, which would then be handled as new if sent
    // again. apply_counts_ is not trimmed, so times_applied still counts across that limit.
    if (applied_order_.size() > kRememberedIds) {
      applied_.erase(applied_order_.front());
      applied_order_.pop_front();
    }
    ++apply_counts_[id];
  }
  // Calls the _locked form because workspace() would lock the mutex this thread already holds.
  return Json{{"applied", applied}, {"conflicts", conflicts}, {"workspace", workspace_locked()}};
}

}  // namespace kd::test
