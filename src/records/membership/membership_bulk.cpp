// The two-step bulk changes and the one-time import of the memberships kept in studio accounts.

#include <array>
#include <chrono>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/membership/membership_store.hpp"

namespace kd::records::membership {

namespace {

// The first three texts go to refuse(), the last three to deny(). The code after such a call
// relies on it not returning.
constexpr std::string_view kNoMembers = "Für die Sammelaktion wurden keine Mitglieder gewählt.";
constexpr std::string_view kUnknownAction = "Unbekannte Sammelaktion.";
constexpr std::string_view kMissingMember = "Mindestens eine Mitgliedschaft wurde nicht gefunden.";
constexpr std::string_view kInvalid = "Sammelaktion ist ungültig oder nicht bestätigt.";
constexpr std::string_view kExpired = "Sammelaktion ist abgelaufen.";
constexpr std::string_view kOtherActor = "Sammelaktion muss von derselben Person bestätigt werden.";

// "sync_roles" sets the club roles just as "roles" does and then also passes them on to the linked
// studio accounts.
constexpr std::array<std::string_view, 3> kBulkActions = {"status", "roles", "sync_roles"};
constexpr auto kConfirmationWindow = std::chrono::minutes(15);
// 24 random bytes: 32 characters of URL-safe Base64.
constexpr std::size_t kTokenBytes = 24;

constexpr std::string_view kMigrationActor = "migration-6.0";
constexpr std::string_view kMigrationDetail =
    "Vereinsstatus wurde aus dem 5.6-Konto übernommen; Konto und Mitgliedschaft sind ab jetzt "
    "getrennt.";
constexpr std::string_view kDefaultMemberName = "KavoDrell Mitglied";

// The member record with that id; nullptr for none.
kit::Json* find_record(kit::Json& document, const std::string& id) {
  // operator[] adds a null when "members" is missing, which the type test then turns into no
  // record. The result points into `document` and lives no longer than it.
  kit::Json& members = document["members"];
  if (!members.is_object()) return nullptr;
  const auto it = members.find(id);
  return it != members.end() && it->is_object() ? &*it : nullptr;
}

// The ids as text, without empty ones and repeats, in the given order.
std::vector<std::string> chosen_ids(const kit::Json& member_ids) {
  std::vector<std::string> ids;
  if (!member_ids.is_array()) return ids;
  std::unordered_set<std::string> seen;
  for (const kit::Json& value : member_ids) {
    std::string id = common::text_of(value);
    // insert() reports false for a repeat: ["b", "a", "", "b"] gives b, a.
    if (!id.empty() && seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

// Whether `token` confirms the operation. Only the token's SHA-256 is stored; an operation that an
// older release stored with the clear token is checked against the hash of that text.
bool confirms(const kit::Json& operation, std::string_view token) {
  std::string expected;
  if (const kit::Json& hash = common::member(operation, "token_hash"); hash.is_string()) {
    expected = hash.get<std::string>();
  } else if (const kit::Json& clear = common::member(operation, "token"); clear.is_string()) {
    expected = kit::sha256_hex(clear.get_ref<const std::string&>());
  } else {
    return false;
  }
  return kit::constant_time_equals(kit::sha256_hex(token), expected);
}

// The moment of expiry itself still counts as in time: an operation expiring at 10:15:00 is
// expired only after that.
bool expired(const kit::Json& operation, kit::TimePoint now) {
  const std::optional<kit::TimePoint> expires_at =
      kit::parse_iso_utc(field_text(operation, "expires_at"));
  // An expiry that cannot be read confirms nothing.
  return !expires_at || *expires_at < now;
}

// The new club roles that a studio account can hold, or ["member"] when none of them can.
std::vector<std::string> studio_roles(const kit::Json& club_roles) {
  std::vector<std::string> roles;
  for (const kit::Json& role : club_roles) {
    if (common::contains(SYNCABLE_STUDIO_ROLES, role.get_ref<const std::string&>())) {
      roles.push_back(role.get<std::string>());
    }
  }
  if (roles.empty()) roles.emplace_back("member");
  return roles;
}

std::string text_or(const kit::Json& object, std::string_view key, std::string fallback) {
  std::string text = field_text(object, key);
  return text.empty() ? fallback : text;
}

// Builds the record without storing it; the caller adds it to the members. Accounts without a
// membership object are imported too, as applications.
kit::Json imported_record(const kit::Json& account, const std::string& account_id,
                          const std::string& now) {
  const kit::Json& membership_value = common::member(account, "membership");
  const kit::Json membership =
      membership_value.is_object() ? membership_value : kit::Json::object();

  std::string status = kit::unicode_lower(field_text(membership, "status"));
  if (!common::contains(MEMBERSHIP_STATUSES, status)) status = "application";
  // The membership's last change, else the account's creation, else the time of the import.
  // created_at below falls back to this stamp, so an account that has only a membership change of
  // 2021 is also dated to 2021.
  const std::string stamp = text_or(membership, "updated_at", text_or(account, "created_at", now));

  kit::Json club_roles = kit::Json::array();
  if (const kit::Json& roles = common::member(account, "roles"); roles.is_array()) {
    for (const kit::Json& role : roles) {
      // Roles outside CLUB_ROLES are dropped without an error, and an account left with none
      // becomes a plain member.
      if (role.is_string() && common::contains(CLUB_ROLES, role.get_ref<const std::string&>())) {
        club_roles.push_back(role);
      }
    }
  }
  if (club_roles.empty()) club_roles.push_back("member");

  std::string name(kit::strip(field_text(account, "display_name")));
  if (name.empty()) name = kit::strip(field_text(account, "username"));
  if (name.empty()) name = kDefaultMemberName;

  kit::Json record = {
      {"id", kit::uuid4()},
      {"account_id", account_id},
      {"display_name", std::move(name)},
      {"email", field_text(account, "email")},
      {"status", status},
      {"membership_number", field_text(membership, "number")},
      {"club_roles", std::move(club_roles)},
      {"contact", kit::Json::object()},
      {"consents", kit::Json::object()},
      {"skills", kit::Json::array()},
      {"preferred_areas", kit::Json::array()},
      {"started_at", field_text(membership, "started_at")},
      {"ended_at", field_text(membership, "ended_at")},
      {"note", field_text(membership, "note")},
      {"created_at", text_or(account, "created_at", stamp)},
      {"created_by", kMigrationActor},
      {"updated_at", stamp},
      {"updated_by", text_or(membership, "updated_by", std::string(kMigrationActor))},
      {"history", kit::Json::array()},
  };
  // The history entry carries the import time, while created_at and updated_at keep the account's
  // own times where it has them.
  add_history(record, now, kMigrationActor, "legacy_membership.imported", kMigrationDetail, nullptr,
              {{"status", status}});
  return record;
}

}  // namespace

// First step: checks the selection and stores it as an operation, changing no member. The clear
// token is returned here and only its hash is saved, so it cannot be shown again. The content of
// `payload` is checked later, by commit_bulk().
kit::Json MembershipStore::preview_bulk(const kit::Json& member_ids, std::string_view action,
                                        const kit::Json& payload, std::string_view actor) {
  const std::vector<std::string> ids = chosen_ids(member_ids);
  if (ids.empty()) refuse(kNoMembers);
  if (!common::contains(kBulkActions, action)) refuse(kUnknownAction);
  if (!payload.is_null() && !payload.is_object()) refuse(kNotAnObject);
  const kit::Json payload_copy = payload.is_null() ? kit::Json::object() : payload;

  // Declared outside the locked block because `chosen` points into it and is read after the lock
  // is gone.
  kit::Json document;
  std::vector<const kit::Json*> chosen;
  const std::string operation_id = kit::uuid4();
  const std::string token = kit::token_urlsafe(kTokenBytes);
  std::string expires_at;
  {
    std::lock_guard lock(mutex_);
    document = load_locked();
    for (const std::string& id : ids) {
      const kit::Json* record = find_record(document, id);
      // One missing member refuses the whole selection before anything is saved.
      if (record == nullptr) refuse(kMissingMember);
      chosen.push_back(record);
    }
    const kit::TimePoint now = clock_.now();
    expires_at = kit::iso_utc_trimmed(now + kConfirmationWindow);
    document["operations"][operation_id] = {
        {"id", operation_id},       {"action", action},
        {"member_ids", ids},        {"payload", payload_copy},
        {"actor", actor},           {"created_at", kit::iso_utc_trimmed(now)},
        {"expires_at", expires_at}, {"token_hash", kit::sha256_hex(token)},
    };
    save_locked(document);
  }

  // The records as just saved; the views are built without the lock.
  kit::Json members = kit::Json::array();
  for (const kit::Json* record : chosen) members.push_back(public_view(*record));
  return {
      {"operation_id", operation_id},
      {"confirmation_token", token},
      {"expires_at", expires_at},
      {"count", ids.size()},
      {"action", action},
      {"members", std::move(members)},
      {"payload", payload_copy},
  };
}

// Second step: applies what the preview stored; the caller supplies only the operation's id and
// token. The token is checked before the expiry and the actor, so a wrong token neither removes an
// operation nor tells its state.
kit::Json MembershipStore::commit_bulk(std::string_view operation_id, std::string_view token,
                                       std::string_view actor, const RoleSync& role_sync) {
  struct SyncEntry {
    std::string account_id;
    std::vector<std::string> roles;
  };
  kit::Json document;
  std::vector<const kit::Json*> changed;
  std::vector<SyncEntry> syncs;
  std::string action;
  {
    std::lock_guard lock(mutex_);
    document = load_locked();
    const std::string key(operation_id);
    // A copy, so that `payload` and the id list do not depend on `document` while it is being
    // changed.
    const kit::Json operation = common::member(document["operations"], key);
    if (!operation.is_object() || !confirms(operation, token)) deny(kInvalid);
    const kit::TimePoint now = clock_.now();
    if (expired(operation, now)) {
      // Removed and saved before the refusal, so a second try with the same token meets kInvalid
      // instead of kExpired.
      document["operations"].erase(key);
      save_locked(document);
      deny(kExpired);
    }
    // The operation stays stored, so the person who made the preview can still confirm it.
    if (field_text(operation, "actor") != actor) deny(kOtherActor);

    action = field_text(operation, "action");
    if (!common::contains(kBulkActions, action)) refuse(kUnknownAction);
    const kit::Json& payload = common::member(operation, "payload");
    const std::string stamp = kit::iso_utc_trimmed(now);
    std::string status;
    kit::Json club_roles;
    // Both values are settled before the loop, so a bad one is refused with no record changed.
    if (action == "status") {
      status = kit::unicode_lower(field_text(payload, "status"));
      if (!common::contains(MEMBERSHIP_STATUSES, status)) refuse(kUnknownStatus);
    } else {
      club_roles = normalised_club_roles(common::member(payload, "club_roles"));
    }

    // The first four characters of the stamp are its year, 2024 for 2024-05-01. One sequence
    // serves the whole batch.
    NumberSequence numbers(document, stamp.substr(0, 4));
    for (const std::string& id : chosen_ids(common::member(operation, "member_ids"))) {
      kit::Json* found = find_record(document, id);
      // A member removed since the preview is skipped, so of three previewed the count may come
      // back as two.
      if (found == nullptr) continue;
      kit::Json& record = *found;
      if (action == "status") {
        const std::string previous = effective_status(record);
        enter_status(record, status, stamp, numbers);
        add_history(record, stamp, actor, "membership.bulk.status." + status, "",
                    {{"status", previous}}, {{"status", status}});
      } else {
        kit::Json previous = common::member(record, "club_roles");
        record["club_roles"] = club_roles;
        add_history(record, stamp, actor, "membership.bulk." + action, "",
                    {{"club_roles", std::move(previous)}}, {{"club_roles", club_roles}});
        const std::string account_id = field_text(record, "account_id");
        // Only noted here; the callback runs after the save. Records without an account have
        // nothing to sync.
        if (action == "sync_roles" && !account_id.empty()) {
          syncs.push_back({account_id, studio_roles(club_roles)});
        }
      }
      record["updated_at"] = stamp;
      record["updated_by"] = actor;
      changed.push_back(&record);
    }
    // The changes and the removal of the operation go out in one save, so a confirmed operation
    // cannot be applied twice.
    document["operations"].erase(key);
    save_locked(document);
  }

  // Runs after the save and without the lock, so a slow callback does not block the store. If it
  // throws, the membership changes stand and the remaining accounts are not synced.
  if (role_sync) {
    for (const SyncEntry& sync : syncs) role_sync(sync.account_id, sync.roles);
  }
  kit::Json members = kit::Json::array();
  for (const kit::Json* record : changed) members.push_back(public_view(*record));
  return {
      {"operation_id", operation_id},
      {"action", action},
      {"count", changed.size()},
      {"members", std::move(members)},
  };
}

// A null or empty list still sets the flag below, which ends the import for good: later calls
// return 0.
std::int64_t MembershipStore::migrate_accounts(const kit::Json& accounts) {
  if (!accounts.is_null() && !accounts.is_array()) refuse(kNotAList);
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  if (common::truthy(document["legacy_accounts_migrated"])) return 0;

  kit::Json& members = document["members"];
  std::unordered_set<std::string> linked;
  for (const kit::Json& record : members) {
    // Accounts that already have a record are not imported again. Records without an account may
    // add an empty text, which matches nothing because empty ids are skipped before the lookup.
    if (record.is_object()) linked.insert(field_text(record, "account_id"));
  }
  const std::string now = kit::now_iso_trimmed(clock_);
  std::int64_t imported = 0;
  if (accounts.is_array()) {
    for (const kit::Json& account : accounts) {
      const std::string account_id = field_text(account, "id");
      if (account_id.empty() || linked.count(account_id) != 0) continue;
      kit::Json record = imported_record(account, account_id, now);
      const std::string id = record["id"].get<std::string>();
      members[id] = std::move(record);
      // Also catches repeats within the list: the ids a, a and an empty one import one record.
      linked.insert(account_id);
      ++imported;
    }
  }
  document["version"] = 2;
  document["legacy_accounts_migrated"] = true;
  // One save for all records and the flag, so a failure before it leaves the import to be run
  // again in full.
  save_locked(document);
  return imported;
}

}  // namespace kd::records::membership
