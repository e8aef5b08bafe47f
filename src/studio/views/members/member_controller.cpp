/*
 * Loads the member directory and carries out changes to it, against the local database or the
 * remote server. The mode is read from the session at construction and in load(), then kept in
 * remote_, which the changes and counts follow. In server mode join() merges accounts and
 * membership records into uniform rows; their keys _account_id, _membership_id and _stored later
 * tell the changing methods which server object to address and what it held. Rows sit in a shared,
 * read-only vector that adopt() can take over without copying. A change does not touch the loaded
 * rows, so it shows after the next load().
 */
#include "studio/views/members/member_controller.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>

#include "core/database/database_manager.hpp"
#include "core/identity/password_hasher.hpp"
#include "core/members/member_service.hpp"
#include "core/roles/member_role_service.hpp"
#include "core/session/session_manager.hpp"
#include "kit/errors.hpp"
#include "link/remote_client.hpp"

namespace kd::studio::views::members {

namespace {

using kit::Json;

// Missing levels end in a shared null value, so chained lookups need no checks. A found value is a
// reference into `value`, which must stay alive while the result is used.
const Json& member_of(const Json& value, std::string_view key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

// The value when it is of the wanted kind, else the empty one of that kind.
Json list_or_empty(const Json& value) { return value.is_array() ? value : Json::array(); }
Json object_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

std::string text_of(const Json& value) { return id_text(value); }

bool is_remote_session() { return core::SessionManager::source() == "remote"; }

// Fractions are cut toward zero, so 12.9 gives 12. Other kinds, numeric strings included, give no
// value and leave the fallback to the caller.
std::optional<std::int64_t> count_of(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return static_cast<std::int64_t>(std::trunc(value.get<double>()));
  return std::nullopt;
}

// Accepts an integer or a text that is a number to its last character, and throws ValueError for
// the rest. The throw stops a change before it can reach a wrong database row.
std::int64_t local_id(const MemberRow& row) {
  const Json& id = member_of(row, "id");
  if (id.is_number_integer()) return id.get<std::int64_t>();
  if (id.is_string()) {
    try {
      std::size_t used = 0;
      const std::string& text = id.get_ref<const std::string&>();
      const std::int64_t value = std::stoll(text, &used);
      // std::stoll stops at the first character it cannot use: "17" uses 2 of 2 characters and
      // gives 17, while "17a" uses 2 of 3 and is refused.
      if (used == text.size()) return value;
    } catch (const std::exception&) {
      // Falls through to the error below.
    }
  }
  throw kit::ValueError("Dieses Mitglied gibt es in der lokalen Datenbank nicht.");
}

// The editor's role choice as local role ids (its local form carries them as numbers).
std::vector<std::int64_t> local_role_ids(const Json& data) {
  std::vector<std::int64_t> ids;
  for (const Json& role : list_or_empty(member_of(data, "roles"))) {
    if (role.is_number_integer()) {
      ids.push_back(role.get<std::int64_t>());
    } else if (role.is_string()) {
      // Wrapping the text as a row applies the same strict parsing as for member ids. A text that
      // is no number throws, while entries of other kinds are skipped.
      ids.push_back(local_id(Json{{"id", role}}));
    }
  }
  return ids;
}

// A role list that is never empty: the given one, else the list with `member`.
Json roles_or_member(const Json& roles) {
  if (roles.is_array() && !roles.empty()) return roles;
  return Json::array({"member"});
}

// An empty result means that the row has no server account, and callers branch on that. The static
// empty string allows returning a reference; otherwise the result points into `row` and lives as
// long as it does.
const std::string& account_id(const MemberRow& row) {
  static const std::string none;
  const Json& id = member_of(row, "_account_id");
  return id.is_string() ? id.get_ref<const std::string&>() : none;
}

const std::string& membership_id(const MemberRow& row) {
  static const std::string none;
  const Json& id = member_of(row, "_membership_id");
  return id.is_string() ? id.get_ref<const std::string&>() : none;
}

// Copies the keys of `source` that are present into `into`.
void keep_present(Json& into, const Json& source, std::initializer_list<const char*> keys) {
  // Absent keys stay absent instead of turning into null, so a request body or stored copy can
  // tell "not given" from "empty".
  for (const char* key : keys) {
    if (const auto found = source.find(key); found != source.end()) into[key] = *found;
  }
}

// Shapes a membership record without a joined account like an account row, so the same list and
// card can show it. The record's id is both row id and _membership_id, while the empty _account_id
// steers later changes to the record.
MemberRow membership_row(const Json& record) {
  const std::string id = text_of(member_of(record, "id"));
  const Json& name = member_of(record, "display_name");
  const Json club_roles = roles_or_member(member_of(record, "club_roles"));
  MemberRow row = Json::object();
  row["id"] = id;
  row["_membership_id"] = id;
  row["_account_id"] = "";
  row["_record_type"] = "membership";
  row["display_name"] = name.is_string() && !name.get_ref<const std::string&>().empty()
                            ? name.get<std::string>()
                            : std::string("Vereinsmitglied");
  row["username"] = kNoStudioAccount;
  row["email"] = text_of(member_of(record, "email"));
  row["roles"] = club_roles;
  row["club_roles"] = club_roles;
  // With a fixed approval the card never takes such a row for a pending account.
  row["approval"] = Json{{"status", "approved"}};
  row["membership"] = object_or_empty(member_of(record, "membership"));
  row["enabled"] = true;
  // Any status but "active", a missing one included, makes the row inactive, and the card then
  // shows "Deaktiviert".
  row["is_active"] = text_of(member_of(record, "status")) == "active";
  row["_remote"] = true;
  // Holds the values as the record carried them, without defaults such as "Vereinsmitglied" or the
  // role `member`. stored_value() reads from here.
  Json stored = Json::object();
  keep_present(stored, record, {"display_name", "email", "club_roles"});
  // The role boxes of such a row show its club roles.
  if (stored.contains("club_roles")) stored["roles"] = stored["club_roles"];
  row["_stored"] = std::move(stored);
  return row;
}

}  // namespace

const std::vector<MembershipStatus>& MEMBERSHIP_STATUSES() {
  static const std::vector<MembershipStatus> statuses = {
      {"application", "Antrag"},   {"active", "Aktiv"},       {"inactive", "Inaktiv"},
      {"resigned", "Ausgetreten"}, {"rejected", "Abgelehnt"},
  };
  return statuses;
}

std::string membership_status_label(std::string_view status) {
  for (const MembershipStatus& entry : MEMBERSHIP_STATUSES()) {
    if (status == entry.key) return entry.label;
  }
  return "Unbekannt";
}

// When the row has a _stored object, only that is searched, so a default filled into the row is
// not mistaken for a stored value. Rows without one are searched directly. A null pointer means
// that the key is absent; otherwise the pointer is valid as long as `row` is unchanged.
const Json* stored_value(const MemberRow& row, std::string_view key) {
  const Json& stored = member_of(row, "_stored");
  const Json& source = stored.is_object() ? stored : row;
  if (!source.is_object()) return nullptr;
  const auto found = source.find(key);
  return found == source.end() ? nullptr : &*found;
}

// Strings are returned as they are because dump() would add quotes, and null becomes empty instead
// of "null". The number 17 gives "17", which lets numeric and textual ids be compared.
std::string id_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// `otherwise` counts for null alone, which is also what a missing key yields. 0, "", [] and {} are
// false even when `otherwise` is true, and the text "false" is true because it is not empty.
bool truthy(const Json& value, bool otherwise) {
  if (value.is_null()) return otherwise;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

// Starting with an empty vector instead of a null pointer lets the counts and row() dereference
// members_ before the first load().
MemberController::MemberController()
    : remote_(is_remote_session()), members_(std::make_shared<const std::vector<MemberRow>>()) {}

// Starts from a copy of the account, so keys not handled here survive, then overwrites those the
// views rely on with values of a dependable kind.
MemberRow MemberController::_normalize_remote(const Json& account) {
  MemberRow row = account.is_object() ? account : Json::object();
  row["is_active"] = truthy(member_of(account, "enabled"), true);
  const Json& roles = member_of(account, "roles");
  // An empty list is not truthy, so an account without roles is shown as `guest`, just like one
  // whose list is missing.
  row["roles"] = truthy(roles) && roles.is_array() ? roles : Json::array({"guest"});
  row["studio_roles"] = list_or_empty(member_of(account, "studio_roles"));
  row["discord_roles"] = list_or_empty(member_of(account, "discord_roles"));
  const Json& requested = member_of(account, "requested_roles");
  // Falls back to the roles set above, defaults included, so this step has to come after them.
  row["requested_roles"] = truthy(requested) && requested.is_array() ? requested : row["roles"];
  const Json& approval = member_of(account, "approval");
  row["approval"] =
      approval.is_object() && !approval.empty() ? approval : Json{{"status", "approved"}};
  row["email"] = text_of(member_of(account, "email"));
  std::string name = text_of(member_of(account, "display_name"));
  if (name.empty()) name = text_of(member_of(account, "username"));
  // The name falls back from display_name to username to "Unbekannt", so a row's name is never
  // empty.
  row["display_name"] = name.empty() ? std::string("Unbekannt") : name;
  row["username"] = text_of(member_of(account, "username"));
  row["_remote"] = true;
  Json stored = Json::object();
  // Copied from the account and not from the row, so the defaults set above do not pass for stored
  // values.
  keep_present(stored, account, {"username", "display_name", "email", "roles"});
  row["_stored"] = std::move(stored);
  return row;
}

// Account rows come first in the answer's order, then the records left over. With accounts A and B
// and records r0 and r1 both naming A and r2 naming nobody, the rows are A joined with r1, B, r0
// and r2.
MemberDirectory MemberController::join(const Json& answer) {
  MemberDirectory directory;
  const Json* accounts = &member_of(answer, "accounts");
  if (accounts->is_null()) accounts = &member_of(answer, "members");
  const Json& memberships = member_of(answer, "memberships");
  // These pointers lead into `answer` and are used only within this call; the rows get copies of
  // what they need.
  std::vector<const Json*> records;
  if (memberships.is_array()) {
    for (const Json& record : memberships) {
      if (record.is_object()) records.push_back(&record);
    }
  }

  // The record each account gets: the last one naming it.
  std::unordered_map<std::string, std::size_t> joined;
  for (std::size_t index = 0; index < records.size(); ++index) {
    const std::string linked = text_of(member_of(*records[index], "account_id"));
    if (!linked.empty()) joined[linked] = index;
  }

  std::vector<bool> used(records.size(), false);
  if (accounts->is_array()) {
    directory.rows.reserve(accounts->size() + records.size());
    for (const Json& account : *accounts) {
      if (!account.is_object()) continue;
      MemberRow row = _normalize_remote(account);
      // Ids are compared as text on both sides, so an account id 7 matches a record that names
      // "7".
      const std::string id = text_of(member_of(account, "id"));
      row["_record_type"] = "account";
      row["_account_id"] = id;
      row["_membership_id"] = "";
      // An account without an id is joined to no record.
      const auto found = id.empty() ? joined.end() : joined.find(id);
      if (found != joined.end()) {
        const Json& record = *records[found->second];
        used[found->second] = true;
        row["_membership_id"] = text_of(member_of(record, "id"));
        row["membership"] = object_or_empty(member_of(record, "membership"));
        row["club_roles"] = list_or_empty(member_of(record, "club_roles"));
        // The row itself has an empty list when the record has no club roles, but _stored gets the
        // key only if the record has it. update() relies on this to send back just what was there.
        keep_present(row["_stored"], record, {"club_roles"});
        row["contact"] = object_or_empty(member_of(record, "contact"));
        row["consents"] = object_or_empty(member_of(record, "consents"));
        row["skills"] = list_or_empty(member_of(record, "skills"));
        row["preferred_areas"] = list_or_empty(member_of(record, "preferred_areas"));
      }
      directory.rows.push_back(std::move(row));
    }
  }

  // Every record that no account row carries: linked to nobody, to an account the answer does not
  // list, or an earlier record of an account whose later record was joined.
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (used[index]) continue;
    directory.rows.push_back(membership_row(*records[index]));
  }
  directory.summary = object_or_empty(member_of(answer, "summary"));
  return directory;
}

// Returns a copy of the first row whose id matches as text, or an empty object when none does.
MemberRow MemberController::row(std::string_view member_id) const {
  for (const MemberRow& each : *members_) {
    if (text_of(member_of(each, "id")) == member_id) return each;
  }
  return Json::object();
}

// Swaps in a new vector instead of editing the old one, so a controller that adopted the earlier
// rows keeps them unchanged. The returned reference should not be used after the next load() or
// adopt(). If the server call throws, the previous rows and summary stay in place.
const std::vector<MemberRow>& MemberController::load() {
  remote_ = is_remote_session();
  if (!remote_) {
    std::vector<MemberRow> rows = core::members::MemberService::all_members();
    // The page never needs the stored hash; it stays in the database.
    for (MemberRow& each : rows) each.erase("password_hash");
    members_ = std::make_shared<const std::vector<MemberRow>>(std::move(rows));
    summary_ = Json::object();
    return *members_;
  }
  // Without the right to read members the directory is simply empty, and no request is sent.
  if (!core::SessionManager::allows("members.read")) {
    members_ = std::make_shared<const std::vector<MemberRow>>();
    summary_ = Json::object();
    return *members_;
  }
  MemberDirectory directory = join(link::RemoteControlClient::from_saved_config().members());
  members_ = std::make_shared<const std::vector<MemberRow>>(std::move(directory.rows));
  summary_ = std::move(directory.summary);
  return *members_;
}

// Shares the vector instead of copying the rows, so the cost does not grow with the directory. The
// mode comes along because the ids in the rows make sense only in the mode they were loaded in.
void MemberController::adopt(const MemberController& loaded) {
  remote_ = loaded.remote_;
  members_ = loaded.members_;
  summary_ = loaded.summary_;
}

// In server mode this creates a membership record, not an account, so a username, password or role
// choice in `data` is not sent. In local mode the password is hashed before create_local() opens
// its transaction, which keeps the hashing out of it.
bool MemberController::create(const Json& data) {
  const std::string display_name = text_of(member_of(data, "display_name"));
  const std::string email = text_of(member_of(data, "email"));
  if (remote_) {
    link::RemoteControlClient::from_saved_config().create_membership_record(
        Json{{"display_name", display_name},
             {"email", email},
             {"skills", Json::array()},
             {"preferred_areas", Json::array()}});
    return true;
  }
  return create_local(data, hash_password(data));
}

std::string MemberController::hash_password(const Json& data) {
  return core::identity::PasswordHasher::hash(text_of(member_of(data, "password")));
}

bool MemberController::create_local(const Json& data, std::string_view password_hash) {
  // The member and its roles, or neither.
  core::database::Transaction transaction(core::database::DatabaseManager::connection());
  const std::int64_t id = core::members::MemberService::create_with_hash(
      text_of(member_of(data, "username")), text_of(member_of(data, "display_name")),
      text_of(member_of(data, "email")), password_hash);
  // Leaving before commit() drops the transaction. The same holds when local_role_ids() throws on
  // a role that is no number, so no member without its roles remains.
  if (id <= 0) return false;
  core::roles::MemberRoleService::replace_roles(id, local_role_ids(data));
  transaction.commit();
  return true;
}

// Locally the member and its roles change in one transaction. On the server a row may have an
// account, a membership record or both, and each present part gets its own request, the account
// first. No transaction spans these requests: an exception skips the later ones and leaves the
// earlier ones done.
bool MemberController::update(const MemberRow& row, const Json& data) {
  const std::string display_name = text_of(member_of(data, "display_name"));
  const std::string email = text_of(member_of(data, "email"));
  if (!remote_) {
    // Resolved before the transaction opens, so a row with an unusable id throws without touching
    // the database.
    const std::int64_t id = local_id(row);
    core::database::Transaction transaction(core::database::DatabaseManager::connection());
    if (!core::members::MemberService::update(id, text_of(member_of(data, "username")),
                                              display_name, email)) {
      return false;
    }
    core::roles::MemberRoleService::replace_roles(id, local_role_ids(data));
    transaction.commit();
    return true;
  }
  link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
  if (const std::string& account = account_id(row); !account.empty()) {
    Json body = Json::object();
    keep_present(body, data, {"username", "display_name", "email", "roles"});
    // Saving keeps the account's enabled state as it was loaded.
    body["enabled"] = truthy(member_of(row, "is_active"), true);
    client.update_member(account, body);
  }
  if (const std::string& record = membership_id(row); !record.empty()) {
    const std::string previous = text_of(member_of(member_of(row, "membership"), "number"));
    const std::string number = text_of(member_of(data, "membership_number"));
    // The number has its own request, sent only for a real change. With "100" loaded, entering
    // "101" sends it, while "100" again or an emptied field sends nothing.
    if (!number.empty() && number != previous) {
      client.update_membership_number(record, number, kNumberReason);
    }
    // The record takes the account's name and address; the editor's roles are not its club
    // roles, which go back as stored.
    Json body = Json::object();
    keep_present(body, data, {"display_name", "email"});
    // When no club roles were stored, the key is left out of the request instead of being sent as
    // an empty list.
    if (const Json* club_roles = stored_value(row, "club_roles")) body["club_roles"] = *club_roles;
    client.update_membership_record(record, body);
  }
  return true;
}

// Approval exists in server mode alone; locally this returns false without doing anything. True
// means that the request returned without throwing.
bool MemberController::approve(const MemberRow& row) {
  if (!remote_) return false;
  link::RemoteControlClient::from_saved_config().approve_member(text_of(member_of(row, "id")));
  return true;
}

bool MemberController::reject(const MemberRow& row) {
  if (!remote_) return false;
  link::RemoteControlClient::from_saved_config().reject_member(text_of(member_of(row, "id")));
  return true;
}

// The membership record is addressed directly when the row has one; otherwise the change goes
// through the account. Locally nothing happens and the result is false.
bool MemberController::update_membership(const MemberRow& row, std::string_view status,
                                         std::string_view note) {
  if (!remote_) return false;
  link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
  if (const std::string& record = membership_id(row); !record.empty()) {
    client.update_membership_record_status(record, status, note);
    return true;
  }
  std::string account = account_id(row);
  // Covers a row that carries a plain id but no _account_id.
  if (account.empty()) account = text_of(member_of(row, "id"));
  client.update_membership(account, status, note);
  return true;
}

// Only server rows with a membership record have a history here; local rows and accounts without a
// record give an empty list.
std::vector<Json> MemberController::history(const MemberRow& row) {
  if (!remote_) return {};
  const std::string& record = membership_id(row);
  if (record.empty()) return {};
  // The answer needs a name of its own because `entries` refers into it; the result is a copy and
  // outlives it.
  const Json answer = link::RemoteControlClient::from_saved_config().membership_history(record);
  const Json& entries = member_of(answer, "history");
  if (!entries.is_array()) return {};
  return std::vector<Json>(entries.begin(), entries.end());
}

// Locally the member is deleted. On the server an account takes precedence: a row with both
// account and record has its account deleted, and no request is made here for the record.
bool MemberController::remove(const MemberRow& row) {
  if (!remote_) return core::members::MemberService::remove(local_id(row));
  if (const std::string& account = account_id(row); !account.empty()) {
    link::RemoteControlClient::from_saved_config().delete_member(account);
    return true;
  }
  // A membership without an account ends; the record itself stays.
  return update_membership(row, "resigned", kResignedNote);
}

// The server's own total wins over the number of loaded rows: a summary of 40 with 38 rows gives
// 40, and without a usable total the result is 38.
std::int64_t MemberController::total_members() const {
  const auto rows = static_cast<std::int64_t>(members_->size());
  if (!remote_) return rows;
  return count_of(member_of(summary_, "total")).value_or(rows);
}

// The server's figure falls back to 0, not to a count of the rows. The local count needs a truthy
// is_active, so a row without that key is not counted.
std::int64_t MemberController::active_members() const {
  if (remote_) return count_of(member_of(summary_, "active")).value_or(0);
  std::int64_t active = 0;
  for (const MemberRow& each : *members_) {
    if (truthy(member_of(each, "is_active"))) ++active;
  }
  return active;
}

std::int64_t MemberController::pending_members() const {
  if (!remote_) return 0;
  return count_of(member_of(summary_, "pending")).value_or(0);
}

// The local figure is asked from the database on each call, so it can differ from the loaded rows
// after a role change.
std::int64_t MemberController::board_members() const {
  if (remote_) return count_of(member_of(summary_, "board")).value_or(0);
  return core::roles::MemberRoleService::count_members_with_role("Vorstand");
}

}  // namespace kd::studio::views::members
