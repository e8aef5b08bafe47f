#pragma once

// The server's rescue-planning store as the offline queue relies on it, scripted on a FakeServer:
// mutations handled in list order, applied ids remembered (a replay is listed as applied again and
// not applied twice), a stale `expected_revision` answered as a conflict carrying `current`, and
// the mission's revision raised by one per applied change, statuses checked against the server's
// own list. The state outlives a server, so a test can stop one server and serve the same
// workspace from the next.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "kit/json.hpp"
#include "support/fake_server.hpp"

namespace kd::test {

class ScriptedRescueWorkspace final {
 public:
  // Missions with `id`, `title`, `status`, `revision`, `sensitive_location` and a `checklist`.
  explicit ScriptedRescueWorkspace(kit::Json missions);

  // Answers GET "/v1/rescue-planning" and POST "/v1/rescue-planning/sync" on `server`; the
  // workspace must outlive the server.
  void serve(FakeServer& server);

  kit::Json workspace() const;
  kit::Json mission(const std::string& id) const;
  // How often a mutation id was really applied (not just reported).
  int times_applied(const std::string& mutation_id) const;

 private:
  kit::Json sync(const kit::Json& mutations);
  kit::Json workspace_locked() const;
  kit::Json* find_mission_locked(const std::string& id);
  // Empty when applied, else the conflict text.
  std::string apply_locked(kit::Json& mission, const std::string& kind, const kit::Json& payload);

  mutable std::mutex mutex_;
  kit::Json missions_;
  std::map<std::string, kit::Json> applied_;  // id -> the earlier result
  std::deque<std::string> applied_order_;
  std::map<std::string, int> apply_counts_;
};

}  // namespace kd::test
