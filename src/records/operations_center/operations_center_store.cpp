/*
 * Keeps alarms, handoffs and completion reports in one JSON document and shows a caller the part
 * that its roles and account allow. A change first tests the caller's role and then, under one
 * mutex, loads the whole document, alters that copy and saves it whole. The creating methods clean
 * and check their input before they take the mutex. A refusal is thrown before the save, so it
 * leaves the file as it was. The load and save helpers take no lock themselves and rely on their
 * caller to hold it across both. The situation summary stands apart and works only on records
 * passed in.
 */
#include "records/operations_center/operations_center_store.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/fields.hpp"
#include "records/common/stored_records.hpp"
#include "records/common/values.hpp"

namespace kd::records::operations_center {

namespace {

using common::find_record;
using common::holds_role;
using common::member;
using common::NulCharacters;
using common::stored_text;
using common::values_object;
using kit::Json;

constexpr std::string_view kReadDenied = "Das Lagebild ist nicht freigegeben.";
constexpr std::string_view kChangeDenied = "Das Lagebild darf nicht verändert werden.";
constexpr std::string_view kNotAddressed =
    "Diese Übergabe ist nicht für das aktuelle Konto bestimmt.";
constexpr std::string_view kAlarmRequired = "Alarmstufe und Titel sind erforderlich.";
constexpr std::string_view kUnknownAction = "Unbekannte Alarmaktion.";
constexpr std::string_view kAlarmNotFound = "Der Alarm wurde nicht gefunden.";
constexpr std::string_view kHandoffRequired =
    "Übergabetext und Zielperson oder Zielrolle sind erforderlich.";
constexpr std::string_view kHandoffNotFound = "Die Übergabe wurde nicht gefunden.";
constexpr std::string_view kReferencesRequired =
    "Abschlussberichte benötigen Fall-, Einsatz- und Projektreferenz.";
constexpr std::string_view kOutcomeRequired =
    "Ergebnis und mindestens ein Nachweis sind erforderlich.";
constexpr std::string_view kDamaged = "Die Operations-Center-Akte ist beschädigt.";
// Not an error text: situation sends it along as the `privacy` member of its result, so a figure
// added there must keep this statement true.
constexpr std::string_view kPrivacy =
    "Das Lagebild enthält keine exakten Fundorte oder personenbezogenen Interessentendaten.";

constexpr std::size_t kActorLimit = 160;

[[noreturn]] void deny(std::string_view message) {
  throw OperationsCenterAccessError(std::string(message));
}

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

// Called first in each method that is for managers only, before the input is read or the file is
// loaded, so a caller without the role learns nothing about either.
void require_manager(const RoleKeys& roles) {
  if (!holds_role(roles, MANAGER_ROLES)) {
    deny(kChangeDenied);
  }
}

// This store keeps NUL characters: a text is stored exactly as it came, only trimmed and cut.
std::string clean(const Json& value, std::size_t limit, std::string_view field) {
  return common::clean_text(value, limit, field, NulCharacters::kKept);
}

std::string text(const Json& values, std::string_view key, std::size_t limit) {
  return clean(member(values, key), limit, key);
}

std::string actor_text(std::string_view actor) {
  return common::clean_text(actor, kActorLimit, NulCharacters::kKept);
}

// Cleaned like the caller's keys, without repeats and sorted; the manager keys when none remain.
Json target_roles(const Json& value) {
  // The fallback is written into the alarm itself, so a later change of MANAGER_ROLES does not
  // readdress alarms already stored. With no usable entry the alarm gets "admin", "board",
  // "moderator" and "operator"; with at least one, the manager keys are not added.
  const std::vector<std::string> keys = common::clean_role_keys(common::clean_text_entries(
      value, common::kRoleKeyLimit, "target_roles", NulCharacters::kKept));
  Json targets = Json::array();
  if (keys.empty()) {
    for (const std::string_view key : MANAGER_ROLES) {
      targets.push_back(std::string(key));
    }
  }
  for (const std::string& key : keys) {
    targets.push_back(key);
  }
  return targets;
}

// Either target is enough: a handoff that names both an account and a role can be taken by that
// account or by anyone who holds the role.
bool addressed(const Json& handoff, const std::vector<std::string>& keys,
               std::string_view user_id) {
  const std::string target_user = stored_text(handoff, "target_user_id");
  const std::string target_role = stored_text(handoff, "target_role");
  // The tests for empty text keep an unset target from matching. Without them a handoff meant for
  // a role, whose `target_user_id` is "", would be addressed to a caller with an empty user id.
  return (!target_user.empty() && target_user == user_id) ||
         (!target_role.empty() && common::has_role_key(keys, target_role));
}

// An alarm whose `target_roles` is no array is addressed to nobody. Entries that are no text are
// passed over before get_ref, which would throw on them.
bool for_roles(const Json& alarm, const std::vector<std::string>& keys) {
  const Json& targets = member(alarm, "target_roles");
  return targets.is_array() && std::any_of(targets.begin(), targets.end(), [&](const Json& key) {
           return key.is_string() && common::has_role_key(keys, key.get_ref<const std::string&>());
         });
}

// Newest first by the `created_at` text; equal times keep document order.
Json newest_first(std::vector<const Json*> records) {
  // Sorts pointers, so records are copied only once, into the result below. The comparison has to
  // stay a strict ">", since with ">=" equal times would break the ordering that the sort demands.
  // A record with an empty time comes last.
  std::stable_sort(records.begin(), records.end(), [](const Json* a, const Json* b) {
    return stored_text(*a, "created_at") > stored_text(*b, "created_at");
  });
  Json sorted = Json::array();
  for (const Json* record : records) {
    sorted.push_back(*record);
  }
  return sorted;
}

// The three collections are objects keyed by record id, not lists; storing a new record under its
// id and find_record both build on that. It serves as the starting state when load_locked finds no
// document.
Json empty_document() {
  return {{"version", 1},
          {"alarms", Json::object()},
          {"handoffs", Json::object()},
          {"completion_reports", Json::object()}};
}

// A status or urgency of a passed-in record, as compared: trimmed, NUL kept.
std::string record_word(const Json& record, std::string_view key) {
  return clean(member(record, key), 80, key);
}

// A figure that is absent counts as 0, so the summary always carries a number.
std::int64_t capacity_figure(const Json& capacity, std::string_view key) {
  return common::whole_number_field(member(capacity, key), key).value_or(0);
}

}  // namespace

OperationsCenterStore::OperationsCenterStore(std::filesystem::path path, const kit::Clock& clock,
                                             kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system) {}

// The caller must hold mutex_. A change has to keep it until save_locked is done, or a second
// change could load the same old state and overwrite the first one.
Json OperationsCenterStore::load_locked() const {
  return common::load_checked_document(file_system_, path_, empty_document(), kDamaged);
}

void OperationsCenterStore::save_locked(const Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

Json OperationsCenterStore::create_alarm(const Json& values, const RoleKeys& roles,
                                         std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  // Lower case comes after trimming, so " Warning " is accepted as "warning". An empty level means
  // "info", but an unknown one such as "high" is refused below and not replaced.
  std::string level = common::lower(text(v, "level", 20));
  if (level.empty()) {
    level = "info";
  }
  std::string title = text(v, "title", 240);
  Json targets = target_roles(member(v, "target_roles"));
  if (!common::contains(ALARM_LEVELS, level) || title.empty()) {
    refuse(kAlarmRequired);
  }
  std::string detail = text(v, "detail", 2000);
  std::string category = text(v, "category", 80);
  std::string reference = text(v, "reference", 200);

  // Everything that needs no document is done by now, so the mutex covers only the load, the
  // insertion and the save.
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const std::string id = kit::uuid4_hex();
  // The empty texts stand for steps that have not happened yet. They are written at once so that
  // every alarm has the same members from the start, and update_alarm fills them later.
  Json record = {{"id", id},
                 {"level", std::move(level)},
                 {"title", std::move(title)},
                 {"detail", std::move(detail)},
                 {"category", std::move(category)},
                 {"reference", std::move(reference)},
                 {"target_roles", std::move(targets)},
                 {"status", "open"},
                 {"created_at", kit::now_iso_trimmed(clock_)},
                 {"created_by", actor_text(actor)},
                 {"acknowledged_at", ""},
                 {"acknowledged_by", ""},
                 {"resolved_at", ""},
                 {"resolved_by", ""}};
  // Stored as a copy because `record` is still returned. If the save throws, the caller gets no
  // record.
  document["alarms"][id] = record;
  save_locked(document);
  return record;
}

// The status shows the latest action only. After "resolve" and then "acknowledge" the alarm reads
// "acknowledged", while `resolved_at` and `resolved_by` keep their values.
Json OperationsCenterStore::update_alarm(std::string_view alarm_id, std::string_view action,
                                         const RoleKeys& roles, std::string_view actor) {
  require_manager(roles);
  // Exactly as written: an action is a command word, not a text to tidy.
  const bool acknowledge = action == "acknowledge";
  if (!acknowledge && action != "resolve") {
    refuse(kUnknownAction);
  }
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // Points into `document`, so the assignments below change the copy that is then saved.
  Json* alarm = find_record(document["alarms"], alarm_id);
  if (alarm == nullptr) {
    refuse(kAlarmNotFound);
  }
  // Neither the current status nor the target roles limit a manager's action; each action
  // overwrites only its own time and actor.
  const std::string now = kit::now_iso_trimmed(clock_);
  (*alarm)["status"] = acknowledge ? "acknowledged" : "resolved";
  (*alarm)[acknowledge ? "acknowledged_at" : "resolved_at"] = now;
  (*alarm)[acknowledge ? "acknowledged_by" : "resolved_by"] = actor_text(actor);
  Json record = *alarm;
  save_locked(document);
  return record;
}

Json OperationsCenterStore::create_handoff(const Json& values, const RoleKeys& roles,
                                           std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  std::string summary = text(v, "summary", 2000);
  std::string target_user_id = text(v, "target_user_id", 160);
  std::string target_role = common::lower(text(v, "target_role", 80));
  // One target suffices. The role is not compared with a list of known roles, so a handoff to a
  // role that nobody holds remains open to managers.
  if (summary.empty() || (target_user_id.empty() && target_role.empty())) {
    refuse(kHandoffRequired);
  }
  std::string reference = text(v, "reference", 200);
  // Reduced to a boolean here, so readers of the record need not interpret what the caller sent.
  const bool sensitive = kit::truthy(member(v, "sensitive"));

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const std::string id = kit::uuid4_hex();
  Json record = {{"id", id},
                 {"reference", std::move(reference)},
                 {"summary", std::move(summary)},
                 {"target_user_id", std::move(target_user_id)},
                 {"target_role", std::move(target_role)},
                 {"sensitive", sensitive},
                 {"status", "open"},
                 {"created_at", kit::now_iso_trimmed(clock_)},
                 {"created_by", actor_text(actor)},
                 {"accepted_at", ""},
                 {"accepted_by", ""}};
  document["handoffs"][id] = record;
  save_locked(document);
  return record;
}

Json OperationsCenterStore::accept_handoff(std::string_view handoff_id, const RoleKeys& roles,
                                           std::string_view user_id, std::string_view actor) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* handoff = find_record(document["handoffs"], handoff_id);
  if (handoff == nullptr) {
    refuse(kHandoffNotFound);
  }
  // This test needs the stored targets and therefore comes after the load, inside the lock. An
  // unknown id is reported before it, whoever asks. Managers may accept a handoff that is
  // addressed to someone else.
  if (!holds_role(roles, MANAGER_ROLES) &&
      !addressed(*handoff, common::clean_role_keys(roles), user_id)) {
    deny(kNotAddressed);
  }
  (*handoff)["status"] = "accepted";
  (*handoff)["accepted_at"] = kit::now_iso_trimmed(clock_);
  (*handoff)["accepted_by"] = actor_text(actor);
  Json record = *handoff;
  save_locked(document);
  return record;
}

Json OperationsCenterStore::create_completion_report(const Json& values, const RoleKeys& roles,
                                                     std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  const Json& given = member(v, "references");
  Json references = Json::object();
  // Further references beside the three required ones are cleaned and kept. A value that is no
  // object leaves `references` empty, and the loop below then refuses it.
  if (given.is_object()) {
    for (const auto& [key, value] : given.items()) {
      references[key] = clean(value, 200, key);
    }
  }
  for (const char* key : {"case", "rescue", "project"}) {
    // contains comes first because operator[] would insert null for a missing key, and get_ref
    // would then throw a type error instead of this refusal. A reference of blanks has been
    // trimmed to "" and counts as missing.
    if (!references.contains(key) || references[key].get_ref<const std::string&>().empty()) {
      refuse(kReferencesRequired);
    }
  }
  std::string outcome = text(v, "outcome", 4000);
  std::vector<std::string> evidence =
      common::clean_text_entries(member(v, "evidence"), 500, "evidence", NulCharacters::kKept);
  if (outcome.empty() || evidence.empty()) {
    refuse(kOutcomeRequired);
  }

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const std::string id = kit::uuid4_hex();
  // `immutable` is a mark for readers; the rule itself holds because no method of this store
  // alters a stored report.
  Json record = {{"id", id},
                 {"references", std::move(references)},
                 {"outcome", std::move(outcome)},
                 {"evidence", std::move(evidence)},
                 {"created_at", kit::now_iso_trimmed(clock_)},
                 {"created_by", actor_text(actor)},
                 {"immutable", true}};
  document["completion_reports"][id] = record;
  save_locked(document);
  return record;
}

Json OperationsCenterStore::workspace(const RoleKeys& roles, std::string_view user_id) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
  Json document;
  {
    // The lock covers the load alone. What follows filters a private copy, so a slow reader does
    // not hold up changes.
    std::lock_guard lock(mutex_);
    document = load_locked();
  }
  const bool manager = holds_role(roles, MANAGER_ROLES);
  const std::vector<std::string> keys = common::clean_role_keys(roles);

  // Addressed by role for managers too: an alarm for other roles stays out of their workspace.
  std::vector<const Json*> alarms;
  for (const Json& alarm : document["alarms"]) {
    if (alarm.is_object() && for_roles(alarm, keys)) {
      // These pointers lead into `document`, which must stay unchanged until newest_first has
      // copied the records.
      alarms.push_back(&alarm);
    }
  }
  std::vector<const Json*> handoffs;
  for (const Json& handoff : document["handoffs"]) {
    if (handoff.is_object() && (manager || addressed(handoff, keys, user_id))) {
      handoffs.push_back(&handoff);
    }
  }
  // Other readers get an empty list, not a missing member. Unlike the two lists above, reports
  // stay in document order.
  Json reports = Json::array();
  if (manager) {
    for (const Json& report : document["completion_reports"]) {
      if (report.is_object()) {
        reports.push_back(report);
      }
    }
  }
  return {{"alarms", newest_first(std::move(alarms))},
          {"handoffs", newest_first(std::move(handoffs))},
          {"completion_reports", std::move(reports)}};
}

Json OperationsCenterStore::situation(const Json& rescues, const Json& foster, const Json& projects,
                                      const Json& cases, const kit::Clock& clock) {
  std::int64_t rescues_open = 0;
  std::int64_t rescues_critical = 0;
  for (const Json& rescue : common::list_field(rescues, "rescues")) {
    if (!rescue.is_object()) {
      continue;
    }
    const std::string status = record_word(rescue, "status");
    // The status is compared as written, without lowering it, and anything but these two words
    // counts as open, an empty status included.
    if (status != "cancelled" && status != "completed") {
      ++rescues_open;
    }
    std::string urgency = common::lower(record_word(rescue, "urgency"));
    // `priority` is consulted only when `urgency` is empty: urgency "niedrig" with priority "hoch"
    // is not critical, but priority "Hoch" alone is.
    if (urgency.empty()) {
      urgency = common::lower(record_word(rescue, "priority"));
    }
    if (urgency == "akut" || urgency == "hoch" || urgency == "urgent" || urgency == "critical") {
      ++rescues_critical;
    }
  }

  const Json& capacity = member(foster, "capacity");
  std::int64_t total = 0;
  std::int64_t occupied = 0;
  std::int64_t available = 0;
  // Without a capacity object all three figures stay 0. They are passed on as given and not
  // checked against each other.
  if (capacity.is_object()) {
    total = capacity_figure(capacity, "total");
    occupied = capacity_figure(capacity, "occupied");
    available = capacity_figure(capacity, "available");
  }

  const Json& summary = member(projects, "summary");

  std::int64_t cases_open = 0;
  std::int64_t cases_total = 0;
  for (const Json& record : common::list_field(cases, "cases")) {
    if (!record.is_object()) {
      continue;
    }
    // Each object counts towards the total, whatever its status: "closed", "review" and "" give a
    // total of 3 with 2 open.
    ++cases_total;
    const std::string status = record_word(record, "status");
    if (status != "closed" && status != "archived" && status != "resolved") {
      ++cases_open;
    }
  }

  return {{"generated_at", kit::now_iso_trimmed(clock)},
          {"rescues", {{"open", rescues_open}, {"critical", rescues_critical}}},
          {"foster", {{"total", total}, {"occupied", occupied}, {"available", available}}},
          {"projects", summary.is_object() ? summary : Json::object()},
          {"cases", {{"open", cases_open}, {"total", cases_total}}},
          {"privacy", kPrivacy}};
}

}  // namespace kd::records::operations_center
