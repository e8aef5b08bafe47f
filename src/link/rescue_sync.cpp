/*
 * Sends changes of rescue missions to the server and falls back to the offline cache when the
 * connection fails. load sends the waiting queue, or fetches the workspace when nothing waits,
 * while mutate sends a single new change. Both end in save_snapshot after an answer, which stores
 * a reduced copy and hands the full one to the page. After a connection failure both end in
 * cached_snapshot, and mutate first appends its change to the queue. is_connection_failure decides
 * between the two paths; an error it rejects is thrown on to the caller. Queue and snapshot live
 * in OfflineCache, so they outlast the service object.
 */
#include "link/rescue_sync.hpp"

#include <array>
#include <set>
#include <system_error>
#include <utility>

#include "kit/http.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_detail.hpp"

namespace kd::link {

using kit::Json;

namespace {

// What the transport's texts for an unreachable server contain; only read for errors that carry
// no kind.
constexpr std::array<std::string_view, 6> kConnectionMarkers{
    "nicht erreichbar", "timed out", "timeout", "connection", "name resolution", "netzwerk",
};

// The markers are lower case, so the text is folded first: "Connection refused" becomes
// "connection refused" and matches "connection".
bool text_means_connection_failure(std::string_view text) {
  const std::string folded = kit::casefold(text);
  for (const std::string_view marker : kConnectionMarkers) {
    if (folded.find(marker) != std::string::npos) return true;
  }
  return false;
}

// A mission's exact location must not be kept on this device, not even inside a waiting change.
bool carries_location(const Json& value) {
  // Searches objects and arrays at every depth. The key alone counts, whatever its value: {"a":
  // [{"sensitive_location": null}]} gives true.
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "sensitive_location" || carries_location(member)) return true;
    }
  } else if (value.is_array()) {
    for (const auto& member : value) {
      if (carries_location(member)) return true;
    }
  }
  return false;
}

// The fallback also sets the expected type: with Json::array() as fallback, a member that is
// missing, null or an object gives the empty array. Callers can therefore iterate or index the
// result without checking it again.
Json member_or(const Json& object, std::string_view key, Json fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  if (found == object.end() || found->type() != fallback.type()) return fallback;
  return *found;
}

}  // namespace

// --- RescueMutation ------------------------------------------------------------------------------

RescueMutation RescueMutation::create(std::string_view kind, std::string_view mission_id,
                                      const Json& payload,
                                      std::optional<std::int64_t> expected_revision) {
  RescueMutation mutation;
  mutation.mutation_id = kit::uuid4_hex();
  mutation.kind = std::string(kind);
  mutation.mission_id = std::string(mission_id);
  // A null payload becomes an empty object, so the server and the queue get an object when the
  // caller passed nothing.
  mutation.payload = payload.is_null() ? Json::object() : payload;
  mutation.expected_revision = expected_revision;
  return mutation;
}

Json RescueMutation::to_json() const {
  Json out = Json::object();
  out["mutation_id"] = mutation_id;
  out["kind"] = kind;
  out["mission_id"] = mission_id;
  out["payload"] = payload;
  // The key is written even without a revision, as null, so a queued change keeps the difference
  // between no check and a given revision.
  out["expected_revision"] = expected_revision ? Json(*expected_revision) : Json(nullptr);
  return out;
}

bool is_connection_failure(const std::exception& error) {
  // The order matters: an error that carries a kind is decided by it and its text is never
  // searched, so a refusal whose text mentions a "connection" stays a refusal. A
  // RemoteControlError of kind Unspecified drops through to the text check at the end.
  if (const auto* remote = dynamic_cast<const RemoteControlError*>(&error)) {
    if (remote->kind() != RemoteErrorKind::Unspecified) {
      return remote->kind() == RemoteErrorKind::Transport;
    }
  } else if (const auto* http = dynamic_cast<const kit::HttpError*>(&error)) {
    return detail::is_transient(*http);
  } else if (dynamic_cast<const std::system_error*>(&error) != nullptr) {
    return false;  // a failed cache write is the caller's business, whatever errno says
  }
  return text_means_connection_failure(error.what());
}

// --- RescueSyncService ---------------------------------------------------------------------------

RescueSyncService::RescueSyncService()
    : client_(std::make_shared<RemoteControlClient>(RemoteControlClient::from_saved_config())) {}

RescueSyncService::RescueSyncService(RemoteControlClient client)
    : client_(std::make_shared<RemoteControlClient>(std::move(client))) {}

// The pointer is tested before it is moved, and only the chosen branch runs: with a client given,
// the saved configuration is not read.
RescueSyncService::RescueSyncService(std::shared_ptr<RemoteControlClient> client)
    : client_(client ? std::move(client)
                     : std::make_shared<RemoteControlClient>(
                           RemoteControlClient::from_saved_config())) {}

std::vector<Json> RescueSyncService::queued_mutations() {
  std::vector<Json> mutations;
  const std::optional<OfflineEnvelope> envelope = OfflineCache::load(QUEUE);
  if (!envelope) return mutations;
  const Json listed = member_or((*envelope)["payload"], "mutations", Json::array());
  for (const auto& entry : listed) {
    // Entries that are not objects are skipped here, and since load and mutate write back what
    // this returned, they vanish from the file with the next write.
    if (entry.is_object()) mutations.push_back(entry);
  }
  return mutations;
}

void RescueSyncService::write_queue(const std::vector<Json>& mutations) {
  Json payload = Json::object();
  payload["mutations"] = Json(mutations);
  OfflineCache::save(QUEUE, payload);
}

// Works on two copies: `page` keeps the locations and conflicts for display, `cached` loses both
// before it is written. Changes meant for the page alone must not be made on `cached`.
Json RescueSyncService::save_snapshot(const Json& workspace) {
  Json page = workspace;
  page["offline"] = false;

  Json cached = workspace;
  // Conflict reports carry the server's current mission, location included, and are news of
  // one answer only: they stay out of the snapshot.
  cached.erase("sync_conflicts");
  const auto missions = cached.find("missions");
  if (missions != cached.end() && missions->is_array()) {
    for (auto& mission : *missions) {
      if (!mission.is_object()) continue;
      const auto location = mission.find("sensitive_location");
      if (location == mission.end()) continue;
      // Read before the erase, which invalidates the iterator. A mission whose location was null
      // loses the key but gets no redaction mark, since nothing was hidden.
      const bool had_value = !location->is_null();
      mission.erase(location);
      if (had_value) mission["sensitive_location_redacted"] = true;
    }
  }
  OfflineCache::save(SNAPSHOT, cached);
  return page;
}

Json RescueSyncService::cached_snapshot(std::size_t pending_count) {
  const auto pending = static_cast<std::int64_t>(pending_count);
  const std::optional<OfflineEnvelope> envelope = OfflineCache::load(SNAPSHOT);
  if (!envelope) {
    // Without a stored snapshot the page still gets a workspace of the usual shape, with no
    // missions and zero totals.
    return Json{{"missions", Json::array()},
                {"summary", {{"total", 0}, {"active", 0}, {"offline_capable", true}}},
                {"offline", true},
                {"pending_mutations", pending}};
  }
  Json snapshot = (*envelope)["payload"];
  snapshot["offline"] = true;
  snapshot["confirmed_at"] = member_or(*envelope, "confirmed_at", Json(""));
  // Overwrites the count stored with the snapshot, which dates from the last answer and may be
  // older than the queue.
  snapshot["pending_mutations"] = pending;
  return snapshot;
}

Json RescueSyncService::load() {
  try {
    std::vector<Json> queue = queued_mutations();
    Json workspace;
    if (!queue.empty()) {
      const Json answer = client_->synchronize_rescue_planning(queue);
      // Ids the server applied and ids it reported as conflicts both leave the queue, as it has
      // decided on both. With a, b and c waiting, a applied and b in conflict, only c remains and
      // pending_mutations becomes 1.
      std::set<std::string> settled;
      for (const char* list : {"applied", "conflicts"}) {
        for (const auto& entry : member_or(answer, list, Json::array())) {
          const std::string id = detail::text_of(entry, "mutation_id");
          // An empty id must stay out of the set: a queued entry without a text id also reads as
          // empty and would be dropped as settled.
          if (!id.empty()) settled.insert(id);
        }
      }
      std::vector<Json> remaining;
      for (auto& mutation : queue) {
        if (settled.count(detail::text_of(mutation, "mutation_id")) == 0) {
          remaining.push_back(std::move(mutation));
        }
      }
      // Written before the snapshot, so a failure while saving the snapshot does not bring settled
      // changes back into the queue.
      write_queue(remaining);
      queue = std::move(remaining);
      workspace = member_or(answer, "workspace", Json::object());
      workspace["sync_conflicts"] = member_or(answer, "conflicts", Json::array());
    } else {
      workspace = client_->rescue_planning_workspace();
    }
    workspace["pending_mutations"] = static_cast<std::int64_t>(queue.size());
    return save_snapshot(workspace);
  } catch (const std::exception& error) {
    if (!is_connection_failure(error)) throw;
    // The local queue is out of scope here, so the count comes from the stored one.
    Json snapshot = cached_snapshot(queued_mutations().size());
    snapshot["connection_error"] = error.what();
    return snapshot;
  }
}

Json RescueSyncService::mutate(std::string_view kind, std::string_view mission_id,
                               const Json& payload, std::optional<std::int64_t> expected_revision) {
  // Built once before the try: the same JSON, id included, is sent now and queued on failure,
  // which lets the server recognise a change it already received when only its answer was lost.
  const Json mutation =
      RescueMutation::create(kind, mission_id, payload, expected_revision).to_json();
  try {
    const Json answer = client_->synchronize_rescue_planning({mutation});
    const Json conflicts = member_or(answer, "conflicts", Json::array());
    if (!conflicts.empty()) {
      std::string text = detail::text_of(conflicts.front(), "detail");
      if (text.empty()) text = "Die Änderung wurde vom Server nicht übernommen.";
      // Thrown inside the try, so the handler below sees it too. The kind Refusal makes it pass
      // through there instead of being queued, whatever words the server's text contains.
      throw RemoteControlError(text, RemoteErrorKind::Refusal);
    }
    return save_snapshot(member_or(answer, "workspace", Json::object()));
  } catch (const std::exception& error) {
    // A change that carries a location fails with the original error even when offline, because
    // queueing it would write the location to disk.
    if (!is_connection_failure(error) || carries_location(mutation)) throw;
    std::vector<Json> queue = queued_mutations();
    queue.push_back(mutation);
    write_queue(queue);
    // The size already includes the new change: with two waiting before, the page shows 3.
    Json snapshot = cached_snapshot(queue.size());
    snapshot["queued"] = true;
    snapshot["connection_error"] = error.what();
    return snapshot;
  }
}

}  // namespace kd::link
