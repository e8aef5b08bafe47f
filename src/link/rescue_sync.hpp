#pragma once

// Offline-first work on rescue missions. Confirmed server snapshots and unconfirmed local changes
// lie in two namespaces of the offline cache, both per user. A change goes out at once; when the
// server cannot be reached it waits in the queue and is sent again, with the same id, on the next
// load, so the server applies it exactly once. Only a failed connection leads into the queue: a
// refusal reaches the page at once and is never retried. Exact mission locations
// (`sensitive_location`) never reach a cache file.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

// One offline-capable change of a mission, as the server's rescue-planning store applies it.
struct RescueMutation final {
  std::string mutation_id;  // 32 lower-case hex digits, made once, kept on every sending
  std::string kind;         // "update", "timeline" or "checklist"
  std::string mission_id;
  kit::Json payload = kit::Json::object();
  std::optional<std::int64_t> expected_revision;  // nothing: applied without a revision check

  // A new id; the payload is copied (an empty object when null).
  static RescueMutation create(std::string_view kind, std::string_view mission_id,
                               const kit::Json& payload = kit::Json::object(),
                               std::optional<std::int64_t> expected_revision = std::nullopt);
  kit::Json to_json() const;
};

// Whether a failure means that the server gave no answer at all. The kind set where the error was
// raised decides; only errors without one are judged by their text. A refusal the server sent and
// a failed file access are never connection failures.
bool is_connection_failure(const std::exception& error);

class RescueSyncService final {
 public:
  static constexpr const char* SNAPSHOT = "rescue-planning";
  static constexpr const char* QUEUE = "rescue-planning-queue";

  // With the stored session (RemoteControlError when none is stored).
  RescueSyncService();
  explicit RescueSyncService(RemoteControlClient client);
  // Over a client its owner also calls for other operations (a page keeps one client); null
  // takes the stored session.
  explicit RescueSyncService(std::shared_ptr<RemoteControlClient> client);

  // Sends the queue (or loads the workspace) and answers the workspace for the page; the cached
  // snapshot, marked `offline`, when the server cannot be reached.
  kit::Json load();
  // Sends one change. Answers the new workspace, or the cached one with `queued` when offline; a
  // conflict fails with the server's text.
  kit::Json mutate(std::string_view kind, std::string_view mission_id,
                   const kit::Json& payload = kit::Json::object(),
                   std::optional<std::int64_t> expected_revision = std::nullopt);

  // The unconfirmed mutations, oldest first.
  static std::vector<kit::Json> queued_mutations();

 private:
  static void write_queue(const std::vector<kit::Json>& mutations);
  static kit::Json save_snapshot(const kit::Json& workspace);
  // The stored snapshot for the page, with the number of changes still waiting in the queue.
  static kit::Json cached_snapshot(std::size_t pending_count);

  std::shared_ptr<RemoteControlClient> client_;
};

}  // namespace kd::link
