#pragma once

// The association's shared operations journal in one JSON document: alarms addressed to role keys,
// handoffs of a task to an account or a role, and completion reports that can never be changed.
// Beside it, a situation summary of counts over records that the caller passes in.

#include <array>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/common/roles.hpp"

namespace kd::records::operations_center {

using common::RoleKeys;

// A caller whose roles or account do not allow the operation.
class OperationsCenterAccessError final : public kit::PermissionError {
 public:
  using kit::PermissionError::PermissionError;
};

// Raise, acknowledge and resolve alarms; create handoffs and completion reports; see and accept
// every handoff. Also the target roles of an alarm raised without any, in this order.
inline constexpr std::array<std::string_view, 4> MANAGER_ROLES = {"admin", "board", "moderator",
                                                                  "operator"};
// The workspace; accepting handoffs addressed to the caller.
inline constexpr std::array<std::string_view, 8> READER_ROLES = {
    "admin", "board", "moderator", "operator", "press", "member", "secretary", "treasurer"};

inline constexpr std::array<std::string_view, 3> ALARM_LEVELS = {"info", "warning", "critical"};

class OperationsCenterStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit OperationsCenterStore(std::filesystem::path path,
                                 const kit::Clock& clock = kit::system_clock(),
                                 kit::FileSystem& file_system = kit::real_file_system());

  OperationsCenterStore(const OperationsCenterStore&) = delete;
  OperationsCenterStore& operator=(const OperationsCenterStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  kit::Json create_alarm(const kit::Json& values, const RoleKeys& roles, std::string_view actor);

  // `action` is exactly "acknowledge" or "resolve"; both may come in any order and again.
  kit::Json update_alarm(std::string_view alarm_id, std::string_view action, const RoleKeys& roles,
                         std::string_view actor);

  kit::Json create_handoff(const kit::Json& values, const RoleKeys& roles, std::string_view actor);

  // By the addressee (its account or one of its roles) or a manager.
  kit::Json accept_handoff(std::string_view handoff_id, const RoleKeys& roles,
                           std::string_view user_id, std::string_view actor);

  kit::Json create_completion_report(const kit::Json& values, const RoleKeys& roles,
                                     std::string_view actor);

  // {alarms, handoffs, completion_reports}: the alarms addressed to one of the caller's roles (for
  // managers too) and the handoffs the caller may see, newest first; reports for managers only.
  kit::Json workspace(const RoleKeys& roles, std::string_view user_id);

  // Counts over the given rescue missions and animal cases, the foster figures and the projects'
  // summary; no record leaves it. Reads no document and tests no role.
  static kit::Json situation(const kit::Json& rescues, const kit::Json& foster,
                             const kit::Json& projects, const kit::Json& cases,
                             const kit::Clock& clock = kit::system_clock());

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::operations_center
