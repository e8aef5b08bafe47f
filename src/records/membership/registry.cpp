/*
 * Holds the rules for membership records that need neither lock nor file: cleaning input, shaping
 * views, writing history, changing status and issuing numbers. The functions work on JSON that the
 * caller has loaded, and their changes last only once the caller saves it. Refusals are exceptions
 * and may come after part of a record was changed, as when enter_status has set the status and
 * draw then refuses, so the caller must discard the document in that case.
 */
#include "records/membership/registry.hpp"

#include <charconv>
#include <limits>
#include <unordered_set>
#include <utility>

#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"

namespace kd::records::membership {

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale and the bytes of
// letters such as "ä" are turned away.
bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Records store unset fields as empty text; views show them as null.
kit::Json text_or_null(const kit::Json& record, std::string_view key) {
  std::string text = field_text(record, key);
  return text.empty() ? kit::Json() : kit::Json(std::move(text));
}

// The value of "KD-<year>-<digits>", when `number` has that form.
std::optional<std::int64_t> sequence_value(std::string_view number, std::string_view prefix) {
  // Equal length is excluded as well, because a bare prefix such as "KD-2031-" has no digits to
  // read.
  if (number.size() <= prefix.size() || number.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  const std::string_view digits = number.substr(prefix.size());
  for (const char c : digits) {
    // This also rules out a minus sign, which from_chars would accept for a signed type.
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  // Leading zeros are harmless: "0042" reads as 42. More digits than the type can hold end in an
  // error.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value that leaves no room for a successor cannot move the sequence on.
  if (error != std::errc{} || end != digits.data() + digits.size() ||
      value == std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Neither refuse nor deny returns, so callers go on without an else branch after the check.
void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

void deny(std::string_view message) { throw MembershipAccessError(std::string(message)); }

// The first character must be a letter or digit, so "/12" fails while "12/a" passes. The size
// counts bytes, which equals characters here because only ASCII gets through.
bool is_membership_number(std::string_view number) {
  if (number.empty() || number.size() > 32 || !is_ascii_alnum(number.front())) return false;
  for (const char c : number.substr(1)) {
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '/' && c != '-') return false;
  }
  return true;
}

std::string field_text(const kit::Json& record, std::string_view key) {
  return common::text_of(common::member(record, key));
}

// Comparisons of a status should go through this function, or a record with an empty status would
// not be treated as an application. Other text is returned as stored, without a check against the
// known statuses.
std::string effective_status(const kit::Json& record) {
  std::string status = field_text(record, "status");
  return status.empty() ? std::string("application") : status;
}

// Keeps the order of first appearance: ["Licht", " licht ", "", "Ton"] becomes ["licht", "ton"].
// Null means an empty list; any other type that is no array is refused.
kit::Json normalised_list(const kit::Json& values) {
  kit::Json out = kit::Json::array();
  if (values.is_null()) return out;
  if (!values.is_array()) refuse(kNotAList);
  std::unordered_set<std::string> seen;
  for (const kit::Json& value : values) {
    std::string text = kit::unicode_lower(kit::strip(common::text_of(value)));
    if (!text.empty() && seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

// Unknown roles are dropped silently instead of being refused, and the result is never empty: a
// list with no known role becomes ["member"].
kit::Json normalised_club_roles(const kit::Json& values) {
  kit::Json roles = kit::Json::array();
  for (kit::Json& role : normalised_list(values)) {
    if (common::contains(CLUB_ROLES, role.get_ref<const std::string&>())) {
      roles.push_back(std::move(role));
    }
  }
  if (roles.empty()) roles.push_back("member");
  return roles;
}

// Each value is reduced to true or false, while the consent names are kept as given.
kit::Json consents_of(const kit::Json& values) {
  kit::Json out = kit::Json::object();
  if (values.is_null()) return out;
  if (!values.is_object()) refuse(kNotAnObject);
  for (const auto& [key, value] : values.items()) out[key] = common::truthy(value);
  return out;
}

// Only the outer type is checked; the keys and values inside are stored as they come.
kit::Json contact_of(const kit::Json& values) {
  if (values.is_null()) return kit::Json::object();
  if (!values.is_object()) refuse(kNotAnObject);
  return values;
}

// Copies a fixed set of fields, so whatever else the account record holds stays out of the
// membership views.
kit::Json account_summary(const std::optional<kit::Json>& account) {
  if (!account || !account->is_object()) return nullptr;
  const kit::Json& a = *account;
  const kit::Json& roles = common::member(a, "roles");
  const kit::Json& approval = common::member(a, "approval");
  const kit::Json& discord = common::member(a, "discord");
  // Uses find to tell a missing key from a present one: an account without the key counts as
  // enabled.
  const auto enabled = a.find("enabled");
  return {
      {"id", common::member(a, "id")},
      {"username", common::member(a, "username")},
      {"display_name", common::member(a, "display_name")},
      {"email", common::member(a, "email")},
      {"roles", roles.is_array() ? roles : kit::Json::array()},
      {"approval", approval.is_object() ? approval : kit::Json::object()},
      {"discord", discord.is_object() ? discord : kit::Json::object()},
      {"avatar_reference", common::member(a, "avatar_reference")},
      {"enabled", enabled == a.end() || common::truthy(*enabled)},
  };
}

// The view starts as a copy of the whole record, history and contact included, so a field newly
// added to records shows up in every view. "linked" follows the stored account id and may be true
// while "account" is null.
kit::Json public_view(const kit::Json& record, kit::Json account) {
  kit::Json view = record;
  const kit::Json& roles = common::member(record, "club_roles");
  view["account"] = std::move(account);
  view["linked"] = !field_text(record, "account_id").empty();
  view["membership"] = {
      {"id", text_or_null(record, "id")},
      {"status", effective_status(record)},
      {"number", text_or_null(record, "membership_number")},
      {"started_at", text_or_null(record, "started_at")},
      {"ended_at", text_or_null(record, "ended_at")},
      {"club_roles", roles.is_array() ? roles : kit::Json::array()},
      {"updated_at", text_or_null(record, "updated_at")},
      {"note", text_or_null(record, "note")},
  };
  return view;
}

void add_history(kit::Json& record, const std::string& now, std::string_view actor,
                 std::string_view action, std::string_view detail, kit::Json before,
                 kit::Json after) {
  kit::Json& history = record["history"];
  if (history.is_null()) {
    history = kit::Json::array();
  } else if (!history.is_array()) {
    // Starting a new list here would drop the earlier entries, so a wrong type is refused.
    refuse(kDamaged);
  }
  history.push_back({
      {"id", kit::uuid4()},
      {"at", now},
      {"actor", actor.empty() ? std::string("system") : std::string(actor)},
      {"action", action},
      {"detail", detail},
      {"before", std::move(before)},
      {"after", std::move(after)},
  });
}

kit::Json empty_document() {
  return {{"version", 2},
          {"legacy_accounts_migrated", false},
          {"next_number", kit::Json::object()},
          {"members", kit::Json::object()},
          {"operations", kit::Json::object()}};
}

// The reference points into the given document: edits through it change that document, and it must
// not be used after the document is gone. An entry that is no object counts as not found.
kit::Json& record_or_refuse(kit::Json& document, std::string_view member_id) {
  kit::Json& members = document["members"];
  const auto it = members.find(member_id);
  if (it == members.end() || !it->is_object()) refuse(kNotFound);
  return *it;
}

// Only active, rejected and resigned touch more than the status. A member who returns keeps the
// old number and the first started_at, while ended_at is cleared.
void enter_status(kit::Json& record, const std::string& status, const std::string& now,
                  NumberSequence& numbers) {
  record["status"] = status;
  if (status == "active") {
    if (field_text(record, "membership_number").empty()) {
      record["membership_number"] = numbers.draw();
    }
    if (field_text(record, "started_at").empty()) record["started_at"] = now;
    record["ended_at"] = "";
  } else if (status == "rejected" || status == "resigned") {
    // The first end date stays: going from rejected to resigned does not move it.
    if (field_text(record, "ended_at").empty()) record["ended_at"] = now;
  }
}

// Does two jobs in one pass: it returns the highest value of this year's sequence and fills taken_
// with the folded numbers of all records, whatever their form or year.
std::int64_t NumberSequence::scan_records() {
  const std::string prefix = "KD-" + year_ + "-";
  std::int64_t highest = 0;
  for (const kit::Json& record : document_["members"]) {
    const kit::Json& number = common::member(record, "membership_number");
    if (!number.is_string() || number.get_ref<const std::string&>().empty()) continue;
    const std::string& text = number.get_ref<const std::string&>();
    taken_.insert(kit::casefold(text));
    if (const auto value = sequence_value(text, prefix)) {
      highest = std::max(highest, *value);
    }
  }
  return highest;
}

std::string NumberSequence::draw() {
  // The load refused a counter that is no object.
  kit::Json& counters = document_["next_number"];
  std::int64_t value = 0;
  // The records are scanned only for the first draw; later draws go on from the last value. The
  // caller must therefore keep the lock from load to save.
  if (last_) {
    value = *last_;
  } else {
    const std::int64_t counter = common::whole_number(common::member(counters, year_), 0);
    // The counter remembers numbers that no record holds any more: if KD-2031-0007 was corrected
    // to "A-7", 7 is still used up. The scan covers numbers entered by hand above the counter.
    value = std::max(counter, scan_records());
  }
  std::string number;
  do {
    // Checked before the increment, which would otherwise overflow a signed value.
    if (value == std::numeric_limits<std::int64_t>::max()) refuse(kDamaged);
    ++value;
    std::string digits = std::to_string(value);
    // Pads to at least four digits: 42 gives "0042", while 12345 stays as it is.
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    // With counter 5 and KD-2031-0007 as the highest record, the first try is 0008. If a record
    // holds "kd-2031-0008", which the case-sensitive prefix kept out of the maximum, the folded
    // comparison catches it and 0009 is issued.
    number = "KD-" + year_ + "-" + digits;
  } while (taken_.contains(kit::casefold(number)));
  last_ = value;
  // Stores the last value issued, not the next one: after 0007 it holds 7, and the next draw adds
  // one first.
  counters[year_] = value;
  return number;
}

}  // namespace kd::records::membership
