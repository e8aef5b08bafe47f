#pragma once

// The association's foster homes, the placements of animals in them, the people who apply to adopt
// an animal, the adoption records and the contract templates, in one JSON document. Personal data
// reaches only managers and the account that owns a record; legal steps are never decided here:
// templates and adoptions carry the mark that a manual legal review is required.

#include <array>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/common/roles.hpp"

namespace kd::records::foster_adoption {

using common::RoleKeys;

// A caller whose roles or account do not allow the operation.
class FosterAdoptionAccessError final : public kit::PermissionError {
 public:
  using kit::PermissionError::PermissionError;
};

// The workspace (own records only), the caller's own foster home, applicants for the caller's own
// account.
inline constexpr std::array<std::string_view, 5> READER_ROLES = {"admin", "board", "member",
                                                                 "moderator", "secretary"};
// Every record; foster homes and applicants for any account; placements, reviews, templates and
// adoptions.
inline constexpr std::array<std::string_view, 4> MANAGER_ROLES = {"admin", "board", "moderator",
                                                                  "secretary"};

// Any status of a set may follow any other.
inline constexpr std::array<std::string_view, 5> PLACEMENT_STATUSES = {
    "planned", "active", "paused", "ended", "cancelled"};
inline constexpr std::array<std::string_view, 7> APPLICANT_STATUSES = {
    "new", "review", "documents_pending", "consent_missing", "approved", "rejected", "withdrawn"};
inline constexpr std::array<std::string_view, 8> ADOPTION_STATUSES = {
    "draft",  "review",    "contract_pending", "handover_planned",
    "placed", "follow_up", "completed",        "cancelled"};

inline constexpr std::string_view DISCLAIMER =
    "Verträge, Prüfschritte und Fristen sind Arbeitshilfen. KavoDrell Core nimmt keine "
    "automatische rechtliche Bewertung vor.";

class FosterAdoptionStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit FosterAdoptionStore(std::filesystem::path path,
                               const kit::Clock& clock = kit::system_clock(),
                               kit::FileSystem& file_system = kit::real_file_system());

  FosterAdoptionStore(const FosterAdoptionStore&) = delete;
  FosterAdoptionStore& operator=(const FosterAdoptionStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // {foster_homes, placements, applicants, adoptions, templates, summary: {homes, free_capacity,
  // active_placements, open_applicants}, legal_disclaimer}. Managers see every record, everyone
  // else the records of their own account.
  kit::Json workspace(const RoleKeys& roles, std::string_view current_user_id);

  // Creates or replaces the foster home `values.id`; keys that `values` leaves out keep their
  // stored values.
  kit::Json save_foster_home(const kit::Json& values, const RoleKeys& roles,
                             std::string_view current_user_id, std::string_view actor);

  // A new placement numbered KD-PFLEGE-<year>-<nnnn>, refused when the home's active placements
  // already reach its capacity.
  kit::Json create_placement(const kit::Json& values, const RoleKeys& roles,
                             std::string_view actor);

  // Sets `status`, `ends_at` and `handover` when present and appends a `progress_note`.
  kit::Json update_placement(std::string_view placement_id, const kit::Json& values,
                             const RoleKeys& roles, std::string_view actor);

  // A new applicant numbered KD-INT-<year>-<nnnn>; needs a contact name and documented consent.
  kit::Json create_applicant(const kit::Json& values, const RoleKeys& roles,
                             std::string_view current_user_id, std::string_view actor);

  // Sets the status and replaces the review; answers the whole stored record.
  kit::Json review_applicant(std::string_view applicant_id, const kit::Json& values,
                             const RoleKeys& roles, std::string_view actor);

  // Creates or replaces a contract template; absent fields take their defaults, not the stored
  // values.
  kit::Json save_template(const kit::Json& values, const RoleKeys& roles, std::string_view actor);

  // A new adoption numbered KD-VERMITTLUNG-<year>-<nnnn> for an existing applicant.
  kit::Json create_adoption(const kit::Json& values, const RoleKeys& roles, std::string_view actor);

  kit::Json update_adoption(std::string_view adoption_id, const kit::Json& values,
                            const RoleKeys& roles, std::string_view actor);

  // The publishable facts of the given animal records with their placement status ("vermittelt",
  // "Pflegestelle" or "intern") and no personal data. Tests no access: the caller decides.
  kit::Json public_export(const kit::Json& animals);

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;
  // The document as it stands, read under the lock.
  kit::Json load();

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  // Taken around every read-change-write; it also holds a lock file, so other instances on the
  // same file (other processes included) take turns too and never issue one number twice.
  kit::FileMutex mutex_;
};

}  // namespace kd::records::foster_adoption
