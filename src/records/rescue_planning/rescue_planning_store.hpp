#pragma once

// The association's field rescue missions in one JSON document: plan, timeline, costs and a
// revision that lets offline clients notice that a mission changed under them. Every mission that
// leaves the store is the caller's mission view.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/rescue_planning/mission_view.hpp"
#include "records/rescue_planning/rescue_planning_errors.hpp"

namespace kd::records::rescue_planning {

// How many applied mutation ids the store remembers; older ones are forgotten first.
inline constexpr std::size_t kAppliedMutationLimit = 1000;

class RescuePlanningStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit RescuePlanningStore(std::filesystem::path path,
                               const kit::Clock& clock = kit::system_clock(),
                               kit::FileSystem& file_system = kit::real_file_system());

  RescuePlanningStore(const RescuePlanningStore&) = delete;
  RescuePlanningStore& operator=(const RescuePlanningStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // {missions: the caller's views, sorted by status and start descending, summary: {total,
  // active, offline_capable, server_time}}. Callers without a manager role see assigned missions.
  kit::Json workspace(const RoleKeys& roles, std::string_view current_user_id);

  // A new mission numbered KD-EINSATZ-<year>-<nnnn>; answers its view for no particular user.
  kit::Json create(const kit::Json& values, const RoleKeys& roles, std::string_view actor);

  // Changes the fields present in `values`. `expected_revision` absent, null or "" means no check.
  kit::Json update(std::string_view mission_id, const kit::Json& values, const RoleKeys& roles,
                   std::string_view actor, const kit::Json& expected_revision = nullptr);

  // Appends the `detail` of `values` (with its optional `action`) to the timeline.
  kit::Json add_timeline(std::string_view mission_id, const kit::Json& values,
                         const RoleKeys& roles, std::string_view user_id, std::string_view actor,
                         const kit::Json& expected_revision = nullptr);

  kit::Json set_checklist(std::string_view mission_id, std::string_view checklist_id, bool done,
                          const RoleKeys& roles, std::string_view user_id, std::string_view actor,
                          const kit::Json& expected_revision = nullptr);

  // Answers the new cost entry, not the mission. Runs no revision check.
  kit::Json add_cost(std::string_view mission_id, const kit::Json& values, const RoleKeys& roles,
                     std::string_view actor);

  // Applies queued offline changes in order, each mutation id at most once.
  // Answers {applied, conflicts, workspace}.
  kit::Json sync(const kit::Json& mutations, const RoleKeys& roles, std::string_view user_id,
                 std::string_view actor);

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;

  // The changes themselves, on a loaded document; the caller saves. `user_id` only shapes the
  // view that a revision conflict carries.
  kit::Json update_locked(kit::Json& document, std::string_view mission_id, const kit::Json& values,
                          const RoleKeys& roles, std::string_view user_id, std::string_view actor,
                          const kit::Json& expected_revision) const;
  kit::Json add_timeline_locked(kit::Json& document, std::string_view mission_id,
                                const std::string& detail, const kit::Json& values,
                                const RoleKeys& roles, std::string_view user_id,
                                std::string_view actor, const kit::Json& expected_revision) const;
  kit::Json set_checklist_locked(kit::Json& document, std::string_view mission_id,
                                 std::string_view checklist_id, bool done, const RoleKeys& roles,
                                 std::string_view user_id, std::string_view actor,
                                 const kit::Json& expected_revision) const;

  // One mutation under the lock: ledger look-up, change and ledger entry, saved in one write.
  void sync_one_locked(const kit::Json& mutation, const std::string& mutation_id,
                       const std::string& mission_id, const std::string& kind,
                       const RoleKeys& roles, std::string_view user_id, std::string_view actor,
                       kit::Json& applied, kit::Json& conflicts);

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  // Taken around every read-change-write; it also holds a lock file, so other instances on the
  // same file (other processes included) take turns too and never issue one number twice.
  kit::FileMutex mutex_;
};

}  // namespace kd::records::rescue_planning
