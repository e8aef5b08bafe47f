/*
 * Keeps rescue missions in one JSON document and lets callers list, create and change them
 * according to their roles. A change takes the lock, loads the whole document, alters that copy in
 * memory and saves it in one write, so an exception before the save leaves the file as it was. The
 * _locked methods hold the steps that direct calls and sync have in common; they expect the lock
 * to be held. Mission answers pass through mission_view, which hides what the caller may not see.
 * sync replays offline changes one at a time and remembers each applied one by its mutation id.
 */
#include "records/rescue_planning/rescue_planning_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/money.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/stored_records.hpp"
#include "records/common/yearly_number.hpp"
#include "records/rescue_planning/mission_values.hpp"

namespace kd::records::rescue_planning {

namespace {

using common::stored_text;

constexpr std::string_view kReadDenied = "Für Rettungseinsätze fehlt die Berechtigung.";
constexpr std::string_view kManageDenied =
    "Rettungseinsätze dürfen mit dieser Rolle nicht verwaltet werden.";
constexpr std::string_view kNotAssigned = "Der Rettungseinsatz ist diesem Konto nicht zugewiesen.";
constexpr std::string_view kCostDenied = "Einsatzkosten sind besonders geschützt.";
constexpr std::string_view kNoTitle = "Der Rettungseinsatz benötigt einen Titel.";
constexpr std::string_view kBadStatus = "Der Einsatzstatus ist ungültig.";
constexpr std::string_view kNotFound = "Der Rettungseinsatz wurde nicht gefunden.";
constexpr std::string_view kEmptyDetail = "Der Zeitleisteneintrag darf nicht leer sein.";
constexpr std::string_view kNoChecklistEntry = "Der Checklistenpunkt wurde nicht gefunden.";
constexpr std::string_view kNegativeAmount = "Der Betrag darf nicht negativ sein.";
constexpr std::string_view kTooLarge = "Der Betrag ist zu groß.";
constexpr std::string_view kDamaged = "Die Rettungseinsätze sind beschädigt.";
constexpr std::string_view kChanged = "Der Rettungseinsatz wurde zwischenzeitlich geändert.";
constexpr std::string_view kIdsRequired = "Mutation und Einsatz-ID sind erforderlich.";
constexpr std::string_view kNotAllowed = "Diese Offline-Änderung ist nicht erlaubt.";
constexpr std::string_view kMutationsNoList = "Die Offline-Änderungen müssen eine Liste sein.";
constexpr std::string_view kMutationNoObject = "Eine Offline-Änderung ist kein JSON-Objekt.";

constexpr std::size_t kActorLimit = 160;

// Role and assignment refusals go through here, bad input through refuse. The two types stay apart
// for direct callers, while sync turns both into conflict entries. Being noreturn, they let the
// code after a check rely on it.
[[noreturn]] void deny(std::string_view message) {
  throw RescuePlanningAccessError(std::string(message));
}

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

std::string clean_actor(std::string_view actor) { return clean_text(actor, kActorLimit); }

// Drawn inside the change that creates the mission: a refused create saves nothing and so gives
// no number away.
std::string draw_number(kit::Json& document, const std::string& year) {
  return common::draw_yearly_number(document["next_number"], year, "KD-EINSATZ", year,
                                    "next_number");
}

// The result refers into `document`, so changes to it are saved with the document. It must not be
// used after the document has been replaced or the mission removed.
kit::Json& find_mission(kit::Json& document, std::string_view mission_id) {
  kit::Json* mission = common::find_record(document["missions"], mission_id);
  if (mission == nullptr) {
    refuse(kNotFound);
  }
  return *mission;
}

// A record whose field yields no number counts as revision 0, so its next stamp writes 1.
std::int64_t stored_revision(const kit::Json& record) {
  return whole_number_field(member(record, "revision"), "revision").value_or(0);
}

// A stale revision raises the conflict with the caller's view of the current mission, never the
// stored record: the conflict's answer reaches callers that may not see its location or costs.
void check_revision(const kit::Json& record, const kit::Json& expected_revision,
                    const RoleKeys& roles, std::string_view user_id) {
  const std::optional<std::int64_t> expected =
      whole_number_field(expected_revision, "expected_revision");
  // An expectation that yields no number skips the check, and the change then applies to whatever
  // is stored. Otherwise the numbers must be equal: with 7 stored, 7 passes and the change writes
  // 8, while 6 and 8 are both refused.
  if (expected && *expected != stored_revision(record)) {
    throw RescuePlanningConflict(std::string(kChanged), mission_view(record, roles, user_id));
  }
}

// Adds at the end, so the timeline keeps the order of the changes. It does not touch the revision;
// a caller must also stamp the record, or set the revision itself as create does. An empty actor
// is shown as "system" here, though stamp stores it empty.
void append_timeline(kit::Json& record, const std::string& now, const std::string& actor,
                     std::string_view action, std::string_view detail) {
  common::list_member(record, "timeline", kDamaged)
      .push_back({{"id", kit::uuid4_hex()},
                  {"at", now},
                  {"actor", actor.empty() ? std::string("system") : actor},
                  {"action", clean_text(action, 100)},
                  {"detail", clean_text(detail, 2000)}});
}

// To be called once per change. Going from 7 to 8 is what makes another client's pending change
// with expected revision 7 fail, so a change without a stamp could be overwritten unnoticed.
void stamp(kit::Json& record, const std::string& now, const std::string& actor) {
  record["revision"] = stored_revision(record) + 1;
  record["updated_at"] = now;
  record["updated_by"] = actor;
}

// The members the code below relies on. Missions are keyed by mission id and applied_mutations by
// mutation id, while next_number is the state from which rescue numbers are drawn.
kit::Json empty_document() {
  return {{"version", 1},
          {"next_number", kit::Json::object()},
          {"missions", kit::Json::object()},
          {"applied_mutations", kit::Json::object()}};
}

struct TextField {
  std::string_view key;
  std::size_t limit;
};

// The text fields that update replaces, in the order it applies them.
constexpr TextField kUpdateTexts[] = {
    {"title", 240},          {"urgency", 40},     {"summary", 8000},       {"starts_at", 80},
    {"expected_end_at", 80}, {"follow_up", 6000}, {"internal_note", 4000}, {"case_id", 120},
};

// Identity fields of a mutation: anything that is not a plain value is no id at all.
std::string mutation_text(const kit::Json& mutation, std::string_view key, std::size_t limit) {
  const kit::Json& value = member(mutation, key);
  // clean_text would refuse such a value with a ValueError, and sync calls this outside its try
  // block, so one odd id would end the whole batch. An empty id instead becomes a single conflict
  // entry.
  if (value.is_object() || value.is_array()) {
    return {};
  }
  return clean_text(value, limit, key);
}

}  // namespace

// The lock is built from the member path_, because the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so path_ has to stay declared before
// mutex_.
RescuePlanningStore::RescuePlanningStore(std::filesystem::path path, const kit::Clock& clock,
                                         kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system), mutex_(path_) {}

// The caller holds mutex_, and for a change keeps it until save_locked is done. As the whole
// document is written back, a lock released in between would let one change wipe out another.
kit::Json RescuePlanningStore::load_locked() const {
  return common::load_checked_document(file_system_, path_, empty_document(), kDamaged);
}

void RescuePlanningStore::save_locked(const kit::Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

kit::Json RescuePlanningStore::workspace(const RoleKeys& roles, std::string_view current_user_id) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
  // The lock covers the loading alone. Filtering, redacting and sorting work on this private copy
  // and so don't hold up writers.
  kit::Json document;
  {
    const kit::ReadingTurn lock(mutex_);
    document = load_locked();
  }
  const bool manager = holds_role(roles, MANAGER_ROLES);

  // Keeps the sort keys beside the finished view. The status is used again after sorting, to count
  // the active missions.
  struct Entry {
    std::string status;
    std::string starts_at;
    kit::Json view;
  };
  std::vector<Entry> entries;
  for (const kit::Json& record : document["missions"]) {
    // Callers without a manager role get just the missions whose team lists them; with an empty
    // user id that is none. Entries that are no objects are left out rather than failing the whole
    // list.
    if (!record.is_object() || (!manager && !is_assigned(record, current_user_id))) {
      continue;
    }
    entries.push_back({stored_text(record, "status"), stored_text(record, "starts_at"),
                       mission_view(record, roles, current_user_id)});
  }
  // Byte order of UTF-8 is code point order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Descending in both keys: "on_site" comes before "draft", and among equal statuses the
    // greater starts_at comes first. The start is compared as text, not as a point in time. Equal
    // pairs keep their document order because the sort is stable.
    return std::tie(a.status, a.starts_at) > std::tie(b.status, b.starts_at);
  });

  kit::Json missions = kit::Json::array();
  std::int64_t active = 0;
  for (Entry& entry : entries) {
    if (is_active_status(entry.status)) {
      ++active;
    }
    missions.push_back(std::move(entry.view));
  }
  // Counted before the list is moved into the answer, since the moved-from value no longer holds
  // the missions.
  const auto total = static_cast<std::int64_t>(missions.size());
  return {{"missions", std::move(missions)},
          {"summary",
           {{"total", total},
            {"active", active},
            {"offline_capable", true},
            {"server_time", kit::now_iso_trimmed(clock_)}}}};
}

kit::Json RescuePlanningStore::create(const kit::Json& values, const RoleKeys& roles,
                                      std::string_view actor) {
  if (!holds_role(roles, MANAGER_ROLES)) {
    deny(kManageDenied);
  }
  const kit::Json& v = values_object(values);
  // The title is checked before the lock is taken, so a request without one is refused without
  // reading the file.
  std::string title = clean_text(member(v, "title"), 240, "title");
  if (title.empty()) {
    refuse(kNoTitle);
  }

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  // One instant serves both the year in the rescue number and the timestamps. Reading the clock
  // twice could put them in different years around New Year.
  const kit::TimePoint instant = clock_.now();
  const std::string now = kit::iso_utc_trimmed(instant);
  const std::string by = clean_actor(actor);
  const std::string id = kit::uuid4_hex();
  std::string rescue_number = draw_number(document, common::utc_year(instant));

  std::string status = clean_text(member(v, "status"), 40, "status");
  if (status.empty()) {
    status = "draft";
  }
  std::string urgency = clean_text(member(v, "urgency"), 40, "urgency");
  std::string starts_at = clean_text(member(v, "starts_at"), 80, "starts_at");
  // Only the members named here are taken from the request. Costs and timeline start empty
  // whatever was sent: costs come in through add_cost with its stricter role, and timeline lines
  // through append_timeline.
  kit::Json record = {
      {"id", id},
      {"rescue_number", std::move(rescue_number)},
      {"title", std::move(title)},
      {"status", status},
      {"urgency", urgency.empty() ? std::string("normal") : std::move(urgency)},
      {"case_id", clean_text(member(v, "case_id"), 120, "case_id")},
      {"animal_ids", clean_text_list(member(v, "animal_ids"), "animal_ids")},
      {"summary", clean_text(member(v, "summary"), 8000, "summary")},
      {"starts_at", starts_at.empty() ? now : std::move(starts_at)},
      {"expected_end_at", clean_text(member(v, "expected_end_at"), 80, "expected_end_at")},
      {"meeting_point", object_field(member(v, "meeting_point"), "meeting_point")},
      {"sensitive_location", object_field(member(v, "sensitive_location"), "sensitive_location")},
      {"team", normalize_team(member(v, "team"))},
      {"checklist", normalize_checklist(member(v, "checklist"))},
      {"materials", list_field(member(v, "materials"), "materials")},
      {"transport", list_field(member(v, "transport"), "transport")},
      {"emergency_contacts", list_field(member(v, "emergency_contacts"), "emergency_contacts")},
      {"costs", kit::Json::array()},
      {"media_ids", clean_text_list(member(v, "media_ids"), "media_ids")},
      {"document_ids", clean_text_list(member(v, "document_ids"), "document_ids")},
      {"follow_up", clean_text(member(v, "follow_up"), 6000, "follow_up")},
      {"internal_note", clean_text(member(v, "internal_note"), 4000, "internal_note")},
      {"timeline", kit::Json::array()},
      {"revision", 1},
      {"created_at", now},
      {"created_by", by},
      {"updated_at", now},
      {"updated_by", by},
  };
  // By now the number is drawn and the record built, but both exist only in the local document, so
  // a refusal discards them. An empty status has already become "draft"; any other known status is
  // accepted for a new mission, even "completed".
  if (!is_mission_status(status)) {
    refuse(kBadStatus);
  }
  // The creation line has to be added before the next step, because the document receives a copy
  // of the record.
  append_timeline(record, now, by, "rescue.created", "");
  document["missions"][id] = record;
  save_locked(document);
  // With an empty user id nobody counts as assigned. The answer therefore shows the location to
  // private roles, while a secretary gets it redacted even when on the team.
  return mission_view(record, roles, "");
}

kit::Json RescuePlanningStore::update(std::string_view mission_id, const kit::Json& values,
                                      const RoleKeys& roles, std::string_view actor,
                                      const kit::Json& expected_revision) {
  if (!holds_role(roles, MANAGER_ROLES)) {
    deny(kManageDenied);
  }
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  // The empty user id also applies to a conflict raised inside: its view of the mission is built
  // by role alone.
  kit::Json view = update_locked(document, mission_id, values, roles, "", actor, expected_revision);
  save_locked(document);
  return view;
}

// Changes the mission inside `document` and leaves saving to the caller. Keys missing from
// `values` keep their stored content. A key that is present replaces its field as a whole: lists
// and objects are not merged, so a client has to send the full team or the full location.
kit::Json RescuePlanningStore::update_locked(kit::Json& document, std::string_view mission_id,
                                             const kit::Json& values, const RoleKeys& roles,
                                             std::string_view user_id, std::string_view actor,
                                             const kit::Json& expected_revision) const {
  // Repeated here so that the rule holds for both callers, whatever they have checked before.
  if (!holds_role(roles, MANAGER_ROLES)) {
    deny(kManageDenied);
  }
  const kit::Json& v = values_object(values);
  kit::Json& stored = find_mission(document, mission_id);
  check_revision(stored, expected_revision, roles, user_id);

  // Built on a copy so that a refused value leaves the record exactly as it was.
  kit::Json record = stored;
  // A key sent with null counts as present and goes through the field's conversion. Only leaving
  // the key out keeps the stored value.
  const auto present = [&](std::string_view key) { return v.contains(key); };
  for (const TextField& field : kUpdateTexts) {
    if (present(field.key)) {
      record[std::string(field.key)] = clean_text(member(v, field.key), field.limit, field.key);
    }
  }
  if (present("status")) {
    std::string status = clean_text(member(v, "status"), 40, "status");
    if (!is_mission_status(status)) {
      refuse(kBadStatus);
    }
    record["status"] = std::move(status);
  }
  if (present("animal_ids")) {
    record["animal_ids"] = clean_text_list(member(v, "animal_ids"), "animal_ids");
  }
  if (present("team")) {
    record["team"] = normalize_team(member(v, "team"));
  }
  if (present("checklist")) {
    // The sent list takes the place of the old one, done marks included. Entries sent back without
    // their id get a new one, and a later toggle with the old id then finds nothing.
    record["checklist"] = normalize_checklist(member(v, "checklist"));
  }
  for (const char* key : {"meeting_point", "sensitive_location"}) {
    if (present(key)) {
      record[key] = object_field(member(v, key), key);
    }
  }
  for (const char* key : {"materials", "transport", "emergency_contacts"}) {
    if (present(key)) {
      record[key] = list_field(member(v, key), key);
    }
  }
  for (const char* key : {"media_ids", "document_ids"}) {
    if (present(key)) {
      record[key] = clean_text_list(member(v, key), key);
    }
  }

  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_actor(actor);
  stamp(record, now, by);
  append_timeline(record, now, by, "rescue.updated", "");
  // `stored` refers into the document, so this step puts the finished copy where save_locked will
  // write it. It comes after the last step that can refuse a value.
  stored = std::move(record);
  return mission_view(stored, roles, "");
}

kit::Json RescuePlanningStore::add_timeline(std::string_view mission_id, const kit::Json& values,
                                            const RoleKeys& roles, std::string_view user_id,
                                            std::string_view actor,
                                            const kit::Json& expected_revision) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
  // Checked before the lock, so an empty note costs no file access. The cleaned text is passed on
  // separately, because add_timeline_locked does not check it again.
  const std::string detail = clean_text(member(values_object(values), "detail"), 2000, "detail");
  if (detail.empty()) {
    refuse(kEmptyDetail);
  }
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json view = add_timeline_locked(document, mission_id, detail, values, roles, user_id, actor,
                                       expected_revision);
  save_locked(document);
  return view;
}

// Expects `detail` cleaned and not empty; both callers see to that. Of `values` it reads just the
// action.
kit::Json RescuePlanningStore::add_timeline_locked(kit::Json& document, std::string_view mission_id,
                                                   const std::string& detail,
                                                   const kit::Json& values, const RoleKeys& roles,
                                                   std::string_view user_id, std::string_view actor,
                                                   const kit::Json& expected_revision) const {
  kit::Json& record = find_mission(document, mission_id);
  // Readers may write on missions they are assigned to, managers on any. This has to come before
  // the revision check, whose conflict carries a view of the mission that an unassigned caller
  // should not receive.
  if (!holds_role(roles, MANAGER_ROLES) && !is_assigned(record, user_id)) {
    deny(kNotAssigned);
  }
  check_revision(record, expected_revision, roles, user_id);
  std::string action = clean_text(member(values_object(values), "action"), 100, "action");
  // An entry without an action of its own is filed as a plain note.
  if (action.empty()) {
    action = "rescue.note";
  }
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_actor(actor);
  append_timeline(record, now, by, action, detail);
  stamp(record, now, by);
  return mission_view(record, roles, user_id);
}

kit::Json RescuePlanningStore::set_checklist(std::string_view mission_id,
                                             std::string_view checklist_id, bool done,
                                             const RoleKeys& roles, std::string_view user_id,
                                             std::string_view actor,
                                             const kit::Json& expected_revision) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json view = set_checklist_locked(document, mission_id, checklist_id, done, roles, user_id,
                                        actor, expected_revision);
  save_locked(document);
  return view;
}

kit::Json RescuePlanningStore::set_checklist_locked(kit::Json& document,
                                                    std::string_view mission_id,
                                                    std::string_view checklist_id, bool done,
                                                    const RoleKeys& roles, std::string_view user_id,
                                                    std::string_view actor,
                                                    const kit::Json& expected_revision) const {
  kit::Json& record = find_mission(document, mission_id);
  // The same order as for timeline entries: assignment first, then the revision, so that outsiders
  // get a refusal and no mission view.
  if (!holds_role(roles, MANAGER_ROLES) && !is_assigned(record, user_id)) {
    deny(kNotAssigned);
  }
  check_revision(record, expected_revision, roles, user_id);
  kit::Json& checklist = common::list_member(record, "checklist", kDamaged);
  // Takes the first entry with this id. Items whose id is no text are passed over.
  const auto entry = std::find_if(checklist.begin(), checklist.end(), [&](const kit::Json& item) {
    const kit::Json& id = member(item, "id");
    return id.is_string() && id.get_ref<const std::string&>() == checklist_id;
  });
  if (entry == checklist.end()) {
    refuse(kNoChecklistEntry);
  }
  // Reopening an entry clears time and person too, so an open entry never shows who once finished
  // it. Setting the state it already has still counts as a change: it renews the time or clears it
  // again, adds a timeline line and raises the revision.
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_actor(actor);
  (*entry)["done"] = done;
  (*entry)["done_at"] = done ? now : std::string();
  (*entry)["done_by"] = done ? by : std::string();
  const std::string title = stored_text(*entry, "title");
  append_timeline(record, now, by, "rescue.checklist", title);
  stamp(record, now, by);
  return mission_view(record, roles, user_id);
}

// Returns the new cost entry, not the mission. There is no expected revision, because a cost is
// only appended and overwrites nothing. The mission is still stamped, so a client holding the
// previous revision gets a conflict on its next checked change.
kit::Json RescuePlanningStore::add_cost(std::string_view mission_id, const kit::Json& values,
                                        const RoleKeys& roles, std::string_view actor) {
  if (!holds_role(roles, PRIVATE_ROLES)) {
    deny(kCostDenied);
  }
  const kit::Json& v = values_object(values);
  // Amounts are whole cents from 0 up to and including kMaxMoneyCents: 1250 is stored as it is, -1
  // is refused, and an amount that yields no number is recorded as 0.
  const std::int64_t amount =
      whole_number_field(member(v, "amount_cents"), "amount_cents").value_or(0);
  if (amount < 0) {
    refuse(kNegativeAmount);
  }
  if (amount > kit::kMaxMoneyCents) {
    refuse(kTooLarge);
  }

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& record = find_mission(document, mission_id);
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_actor(actor);
  const std::string description = clean_text(member(v, "description"), 300, "description");
  std::string at = clean_text(member(v, "at"), 80, "at");
  kit::Json cost = {
      {"id", kit::uuid4_hex()},
      {"description", description},
      {"amount_cents", amount},
      {"receipt_document_id",
       clean_text(member(v, "receipt_document_id"), 120, "receipt_document_id")},
      {"at", at.empty() ? now : std::move(at)},
      {"created_by", by},
  };
  common::list_member(record, "costs", kDamaged).push_back(cost);
  // The description ends up in the timeline as well. mission_view recognises this action text and
  // blanks the detail for callers without a manager role, so changing it in one place alone would
  // reveal what the costs were for.
  append_timeline(record, now, by, "rescue.cost.added", description);
  stamp(record, now, by);
  save_locked(document);
  return cost;
}

// Null stands for an empty batch and simply returns the workspace. Otherwise the mutations run in
// the order sent, and a refused one does not stop those after it. Each is saved on its own, so the
// batch as a whole is not atomic.
kit::Json RescuePlanningStore::sync(const kit::Json& mutations, const RoleKeys& roles,
                                    std::string_view user_id, std::string_view actor) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
  if (!mutations.is_null() && !mutations.is_array()) {
    refuse(kMutationsNoList);
  }
  kit::Json applied = kit::Json::array();
  kit::Json conflicts = kit::Json::array();
  if (mutations.is_array()) {
    for (const kit::Json& mutation : mutations) {
      // Everything handled before a broken element stays applied and recorded.
      if (!mutation.is_object()) {
        refuse(kMutationNoObject);
      }
      const std::string mutation_id = mutation_text(mutation, "mutation_id", 120);
      const std::string mission_id = mutation_text(mutation, "mission_id", 120);
      const std::string kind = mutation_text(mutation, "kind", 80);
      // Without a mutation id the change could not be recognised when sent again, and without a
      // mission id it has no target.
      if (mutation_id.empty() || mission_id.empty()) {
        conflicts.push_back({{"mutation_id", mutation_id}, {"detail", kIdsRequired}});
        continue;
      }
      // Taken anew for each mutation, so other requests can get in between. It is released before
      // the workspace is read at the end, which therefore shows their changes too.
      std::lock_guard lock(mutex_);
      sync_one_locked(mutation, mutation_id, mission_id, kind, roles, user_id, actor, applied,
                      conflicts);
    }
  }
  return {{"applied", std::move(applied)},
          {"conflicts", std::move(conflicts)},
          {"workspace", workspace(roles, user_id)}};
}

// Handles one mutation under the caller's lock and adds one entry, either to `applied` or to
// `conflicts`. The document is loaded afresh each time, so what a refused mutation altered in
// memory cannot reach the next one.
void RescuePlanningStore::sync_one_locked(const kit::Json& mutation, const std::string& mutation_id,
                                          const std::string& mission_id, const std::string& kind,
                                          const RoleKeys& roles, std::string_view user_id,
                                          std::string_view actor, kit::Json& applied,
                                          kit::Json& conflicts) {
  kit::Json document = load_locked();
  const kit::Json& remembered = document["applied_mutations"];
  // Looked up before anything else, so that a client that lost the answer can send the mutation
  // again. If it expected revision 4 and raised it to 5, a second run would fail as stale; the
  // remembered result reports revision 5 instead.
  if (const auto known = remembered.find(mutation_id); known != remembered.end()) {
    applied.push_back(*known);
    return;
  }

  kit::Json view;
  // A refusal in here becomes a conflict entry and returns before the save. Nothing is noted in
  // the ledger, so the same mutation id can be tried again later. Other exceptions, such as a
  // failed write further down, leave the method.
  try {
    const kit::Json& payload = values_object(member(mutation, "payload"));
    const kit::Json& expected_revision = member(mutation, "expected_revision");
    if (kind == "timeline") {
      const std::string detail = clean_text(member(payload, "detail"), 2000, "detail");
      if (detail.empty()) {
        refuse(kEmptyDetail);
      }
      view = add_timeline_locked(document, mission_id, detail, payload, roles, user_id, actor,
                                 expected_revision);
    } else if (kind == "checklist") {
      // A payload without "done" counts as false and so reopens the entry.
      view = set_checklist_locked(
          document, mission_id, clean_text(member(payload, "checklist_id"), 120, "checklist_id"),
          truth_value(member(payload, "done")), roles, user_id, actor, expected_revision);
    } else if (kind == "update" && holds_role(roles, MANAGER_ROLES)) {
      // Without a manager role an update ends in the refusal below, the same as an unknown kind.
      // Unlike the direct update, the user id is passed on, so a conflict shows an assigned
      // secretary the location.
      view = update_locked(document, mission_id, payload, roles, user_id, actor, expected_revision);
    } else {
      refuse(kNotAllowed);
    }
  } catch (const RescuePlanningConflict& conflict) {
    // Besides the reason, this entry carries the current mission as the caller may see it,
    // including the revision that a new attempt has to name.
    conflicts.push_back({{"mutation_id", mutation_id},
                         {"mission_id", mission_id},
                         {"detail", conflict.what()},
                         {"current", conflict.current()}});
    return;
  } catch (const RescuePlanningAccessError& refusal) {
    conflicts.push_back(
        {{"mutation_id", mutation_id}, {"mission_id", mission_id}, {"detail", refusal.what()}});
    return;
  } catch (const kit::ValueError& refusal) {
    conflicts.push_back(
        {{"mutation_id", mutation_id}, {"mission_id", mission_id}, {"detail", refusal.what()}});
    return;
  }

  // Holds the ids and the new revision but no mission content, because it is stored in the ledger
  // and handed out again when the mutation is repeated.
  kit::Json result = {
      {"mutation_id", mutation_id}, {"mission_id", mission_id}, {"revision", view["revision"]}};
  kit::Json& ledger = document["applied_mutations"];
  ledger[mutation_id] = result;
  if (ledger.size() > kAppliedMutationLimit) {
    ledger.erase(ledger.begin());
  }
  // The change and its ledger entry go to disk in one write: a failure leaves neither, so a retry
  // applies the change exactly once.
  save_locked(document);
  // Reported only after the save, so a change that failed to reach the disk is never listed as
  // applied.
  applied.push_back(std::move(result));
}

}  // namespace kd::records::rescue_planning
