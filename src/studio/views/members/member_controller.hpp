#pragma once

// The member directory behind the members page. A server session joins the server's studio
// accounts with the association's membership records into one list of rows; a local session
// works on the local members table. Every operation decides by the session's source which of the
// two it uses.
//
// Everything here is synchronous. Server operations build one client from the saved connection
// per call and raise the server link's errors unchanged; they read the session (safe on any
// thread) and the controller's rows, which a copy shares without copying them. The members page
// therefore runs a copy's server operations on its own pool and keeps every local operation on the
// GUI thread, which owns the local database.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::studio::views::members {

// One row of the member directory (an object):
// - an account row: the normalised account plus _record_type "account", _account_id,
//   _membership_id ("" without a joined record), _remote true and, with a joined record, its
//   membership, club_roles, contact, consents, skills and preferred_areas;
// - a membership row: a record that no listed account holds, with _record_type "membership",
//   _account_id "" and username "Kein Studio-Konto verknüpft";
// - a local row: a row of the local members table (no _remote), without its password hash.
// A server row also carries _stored: the values, as the server sent them, of the keys that the row
// shows otherwise (a name filled in, a role list made up), so that an untouched save sends back
// what is stored; a key the server left out is missing there too.
using MemberRow = kit::Json;

// The stored value of a row's `key` (its _stored entry where the row has _stored, else its own);
// nullptr when the server sent none.
const kit::Json* stored_value(const MemberRow& row, std::string_view key);

// The membership statuses of the association's registry and their labels.
struct MembershipStatus {
  const char* key;
  const char* label;
};
// application, active, inactive, resigned, rejected.
const std::vector<MembershipStatus>& MEMBERSHIP_STATUSES();
// The label of a status key; "Unbekannt" for any other.
std::string membership_status_label(std::string_view status);

// What a membership row shows as its user name.
inline constexpr const char* kNoStudioAccount = "Kein Studio-Konto verknüpft";
// The note of a membership ended from the studio.
inline constexpr const char* kResignedNote = "Mitgliedschaft im Studio beendet.";
// The reason sent with a changed membership number.
inline constexpr const char* kNumberReason =
    "Manueller Abgleich mit der offiziellen Mitgliederliste";

// The text of an id or any other scalar as the rows compare it ("" for null).
std::string id_text(const kit::Json& value);
// Python's truth of a value; `otherwise` for a missing (null) one.
bool truthy(const kit::Json& value, bool otherwise = false);

// The rows and counts of one answer of the members request.
struct MemberDirectory {
  std::vector<MemberRow> rows;
  kit::Json summary = kit::Json::object();
};

class MemberController final {
 public:
  // remote() follows the session's source now.
  MemberController();

  // Every account normalised, joined with the record that names it; records that no listed
  // account holds follow as membership rows, in the answer's order. Of several records naming one
  // account the last is joined and the earlier ones are listed as membership rows of their own.
  static MemberDirectory join(const kit::Json& answer);
  // A normalised copy of an account.
  static MemberRow _normalize_remote(const kit::Json& account);

  bool remote() const { return remote_; }
  const std::vector<MemberRow>& members() const { return *members_; }
  const kit::Json& summary() const { return summary_; }
  // The row of the last load whose id reads `member_id`; an empty object when none does.
  MemberRow row(std::string_view member_id) const;

  // Reloads the rows (and in a server session the summary); remote() follows the session again.
  // A server session without "*" or members.read empties both and sends nothing. On a failure
  // the rows and summary stay those of the previous load.
  const std::vector<MemberRow>& load();
  // Takes over what a load on a copy brought.
  void adopt(const MemberController& loaded);

  // `data` is the member editor's result. The row forms are the last load's (any row of that form
  // will do; the members page hands in the card's row). In a server session a key that `data`
  // leaves out is not sent, so the server keeps what it has; its roles go to the account as they
  // are (the editor decides what an empty choice means).
  bool create(const kit::Json& data);
  // A local member with the password's hash made beforehand by hash_password (off the GUI
  // thread); the database write stays on the GUI thread.
  bool create_local(const kit::Json& data, std::string_view password_hash);
  // The hash of the editor's password for create_local (bcrypt: a quarter of a second); safe on
  // any thread.
  static std::string hash_password(const kit::Json& data);
  bool update(const MemberRow& row, const kit::Json& data);
  bool approve(const MemberRow& row);
  bool reject(const MemberRow& row);
  bool update_membership(const MemberRow& row, std::string_view status, std::string_view note);
  std::vector<kit::Json> history(const MemberRow& row);
  // The operation named delete.
  bool remove(const MemberRow& row);

  // The counts of the last load. board_members() in a local session asks the local database.
  std::int64_t total_members() const;
  std::int64_t active_members() const;
  std::int64_t pending_members() const;
  std::int64_t board_members() const;

 private:
  bool remote_ = false;
  // Shared between copies: a load replaces the pointer, never the rows behind it.
  std::shared_ptr<const std::vector<MemberRow>> members_;
  kit::Json summary_ = kit::Json::object();
};

}  // namespace kd::studio::views::members
