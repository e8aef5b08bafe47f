#pragma once

// The association's memberships as records of their own, apart from the studio's login accounts:
// a record may link one account, and that link grants no right. One JSON document holds the
// records, the automatic number counters and the pending bulk changes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/membership/registry.hpp"

namespace kd::records::membership {

// The server's account for an id (its public record), or nothing. Called without the registry's
// lock held, so it may use the registry itself.
using AccountLookup = std::function<std::optional<kit::Json>(const std::string& account_id)>;

// Gives a studio account these role keys. Called after the change is saved, without the lock.
using RoleSync =
    std::function<void(const std::string& account_id, const std::vector<std::string>& roles)>;

struct MembershipApplication {
  std::string account_id;  // the applying studio account, or empty
  std::string display_name;
  std::string email;
  kit::Json contact;          // an object, or null for none
  kit::Json consents;         // consent name to value, or null
  kit::Json skills;           // a list, or null
  kit::Json preferred_areas;  // a list, or null
};

struct NumberCorrection {
  // The caller has confirmed the change explicitly; without it nothing is checked or changed.
  bool confirmed = false;
  std::string reason;  // "Abgleich mit der offiziellen Mitgliederliste" when empty
};

class MembershipStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit MembershipStore(std::filesystem::path path,
                           const kit::Clock& clock = kit::system_clock(),
                           kit::FileSystem& file_system = kit::real_file_system());

  MembershipStore(const MembershipStore&) = delete;
  MembershipStore& operator=(const MembershipStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // Public views, applications first, then by name regardless of case. A non-empty `query` keeps
  // the records whose name, e-mail, number, skills or preferred areas contain it (case-folded).
  kit::Json list(const AccountLookup& account_lookup = {}, std::string_view query = {});
  kit::Json get(std::string_view member_id, const AccountLookup& account_lookup = {});
  // The first record linking the account; nothing for none (and for an empty id).
  std::optional<kit::Json> get_by_account(std::string_view account_id,
                                          const AccountLookup& account_lookup = {});
  // The record's history entries, oldest first.
  kit::Json history(std::string_view member_id);

  // A new record with status application. Writes answer views without account.
  kit::Json apply(const MembershipApplication& application, std::string_view actor);
  // Changes the profile fields present in `payload` (display_name, email, note, account_id,
  // contact, consents, skills, preferred_areas, club_roles); other keys are ignored.
  kit::Json update(std::string_view member_id, const kit::Json& payload, std::string_view actor);
  // Active gives the record the next automatic number when it has none.
  kit::Json set_status(std::string_view member_id, std::string_view status, std::string_view actor,
                       std::string_view note = {});
  // The correction against the association's official member list; leaves the counters alone.
  kit::Json set_membership_number(std::string_view member_id, std::string_view membership_number,
                                  std::string_view actor, const NumberCorrection& correction = {});

  // Stores a bulk change of `action` ("status", "roles", "sync_roles") for 15 minutes and answers
  // {operation_id, confirmation_token, expires_at, count, action, members, payload}. The token is
  // handed out only here; the document keeps its SHA-256.
  kit::Json preview_bulk(const kit::Json& member_ids, std::string_view action,
                         const kit::Json& payload, std::string_view actor);
  // Carries out the previewed change for the preview's actor and answers {operation_id, action,
  // count, members}. For sync_roles, `role_sync` then receives each linked record's account id
  // and its studio roles, in the order of the ids; its failure reaches the caller after the save.
  kit::Json commit_bulk(std::string_view operation_id, std::string_view token,
                        std::string_view actor, const RoleSync& role_sync = {});
  // Takes the memberships kept in the earlier release's studio accounts into the registry, once
  // for the whole registry. Answers the number of records imported.
  std::int64_t migrate_accounts(const kit::Json& accounts);

 private:
  kit::Json load_locked() const;
  void save_locked(kit::Json& document) const;
  // The document, read under the lock, which is released before views are built.
  kit::Json read_document();

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  // Taken around every read-change-write; it also holds a lock file, so other instances on the
  // same file (other processes included) take turns too and never issue one number twice.
  kit::FileMutex mutex_;
};

}  // namespace kd::records::membership
