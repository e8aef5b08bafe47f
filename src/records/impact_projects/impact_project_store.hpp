#pragma once

// The association's impact projects: evidence-led projects with goal, measures, responsible person
// and budget, the impact metrics reported for them and frozen transparency reports. A project
// refers to the records of other domains only by their ids.

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/common/roles.hpp"

namespace kd::records::impact_projects {

using common::RoleKeys;

// A caller whose roles do not allow the operation.
class ImpactProjectAccessError final : public kit::PermissionError {
 public:
  using kit::PermissionError::PermissionError;
};

// May change projects, add metrics and create reports.
inline constexpr std::array<std::string_view, 5> MANAGER_ROLES = {"admin", "board", "moderator",
                                                                  "secretary", "treasurer"};
// May read the workspace.
inline constexpr std::array<std::string_view, 8> READER_ROLES = {
    "admin", "board", "moderator", "secretary", "treasurer", "press", "member", "operator"};

// Any status may follow any other; "planned" is the default.
inline constexpr std::array<std::string_view, 5> PROJECT_STATUSES = {"planned", "active", "paused",
                                                                     "completed", "cancelled"};

// The id lists of a project's `links`, always all seven.
inline constexpr std::array<const char*, 7> LINK_KEYS = {
    "donations",    "expenses",         "rescues", "operations",
    "partnerships", "social_campaigns", "animals"};

inline constexpr std::string_view REPORT_NOTICE =
    "Wirkungsangaben beruhen auf den hinterlegten Quellen und wurden nicht automatisch fachlich "
    "bewertet.";

class ImpactProjectStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit ImpactProjectStore(std::filesystem::path path,
                              const kit::Clock& clock = kit::system_clock(),
                              kit::FileSystem& file_system = kit::real_file_system());

  ImpactProjectStore(const ImpactProjectStore&) = delete;
  ImpactProjectStore& operator=(const ImpactProjectStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // Creates the project `project_id` (else `values.id`, else a new id) or replaces it whole: only
  // its creation and history stay.
  kit::Json save_project(const kit::Json& values, const RoleKeys& roles, std::string_view actor,
                         std::string_view project_id = {});

  // A new metric of an existing project; metrics are never changed or removed.
  kit::Json add_metric(std::string_view project_id, const kit::Json& values, const RoleKeys& roles,
                       std::string_view actor);

  // {projects: by status, then title; metrics: newest first; summary: {projects_total,
  // projects_active, budget_cents, metrics_total, metrics_verified}}.
  kit::Json workspace(const RoleKeys& roles);

  // A frozen copy of the project with all its metrics; never changed afterwards.
  kit::Json create_report(std::string_view project_id, const RoleKeys& roles,
                          std::string_view actor);

  // The report as a CSV file (";", CRLF, UTF-8 with byte-order mark). Reads no file and tests no
  // role: the caller decides who may have it.
  static std::string report_csv(const kit::Json& report);

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::impact_projects
