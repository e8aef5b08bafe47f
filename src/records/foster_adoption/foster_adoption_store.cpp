/*
 * Keeps foster homes, placements, applicants, adoptions and contract templates in one JSON
 * document and gives callers the part their roles allow. A write checks the role, reads and cleans
 * the input, then takes the lock, loads the whole document, builds or copies the record and saves
 * the document back, so a refusal before the save leaves the file as it was. Ids tie the records
 * together: a placement names its home, and an adoption names its applicant and carries the
 * account id that decides who may see it. workspace and public_export read through load and change
 * nothing.
 */
#include "records/foster_adoption/foster_adoption_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/fields.hpp"
#include "records/common/stored_records.hpp"
#include "records/common/values.hpp"
#include "records/common/yearly_number.hpp"

namespace kd::records::foster_adoption {

namespace {

using common::clean_text;
using common::clean_text_list;
using common::contains;
using common::find_record;
using common::holds_role;
using common::list_field;
using common::member;
using common::object_field;
using common::stored_text;
using common::values_object;
using kit::Json;

constexpr std::string_view kReadDenied =
    "Für Pflegestellen und Vermittlungen fehlt die Berechtigung.";
constexpr std::string_view kManageDenied =
    "Pflegestellen und Vermittlungen dürfen mit dieser Rolle nicht verwaltet werden.";
constexpr std::string_view kOwnHome =
    "Eine Pflegestelle darf nur für das eigene Konto gepflegt werden.";
constexpr std::string_view kOwnApplicant =
    "Interessenten dürfen nur für das eigene Konto angelegt werden.";
constexpr std::string_view kHomeName = "Die Pflegestelle benötigt einen Namen.";
constexpr std::string_view kPlacementRequired = "Tier und Pflegestelle sind erforderlich.";
constexpr std::string_view kHomeNotFound = "Die Pflegestelle wurde nicht gefunden.";
constexpr std::string_view kNoCapacity = "Die Pflegestelle hat keine freie Kapazität.";
constexpr std::string_view kBadPlacementStatus = "Der Pflegestatus ist ungültig.";
constexpr std::string_view kPlacementNotFound = "Die Pflegebelegung wurde nicht gefunden.";
constexpr std::string_view kApplicantName = "Für Interessenten ist ein Name erforderlich.";
constexpr std::string_view kConsent = "Die dokumentierte Einwilligung ist erforderlich.";
constexpr std::string_view kApplicantNotFound = "Der Interessent wurde nicht gefunden.";
constexpr std::string_view kBadReviewStatus = "Der Prüfstatus ist ungültig.";
constexpr std::string_view kTemplateTitle = "Die Vertragsvorlage benötigt einen Titel.";
constexpr std::string_view kAdoptionRequired = "Tier und Interessent sind erforderlich.";
constexpr std::string_view kBadAdoptionStatus = "Der Vermittlungsstatus ist ungültig.";
constexpr std::string_view kAdoptionNotFound = "Die Vermittlungsakte wurde nicht gefunden.";
constexpr std::string_view kDamaged = "Die Pflegestellen- und Vermittlungsakten sind beschädigt.";

constexpr std::string_view kManualReview = "manual_required";
constexpr std::size_t kActorLimit = 160;
constexpr std::size_t kIdLimit = 120;
constexpr std::size_t kLongListElement = 300;

// Access refusals have an exception type of their own, so a caller can tell them from the
// kit::ValueError that refuse raises for bad input.
[[noreturn]] void deny(std::string_view message) {
  throw FosterAdoptionAccessError(std::string(message));
}

[[noreturn]] void refuse(std::string_view message) { throw kit::ValueError(std::string(message)); }

void require_reader(const RoleKeys& roles) {
  if (!holds_role(roles, READER_ROLES)) {
    deny(kReadDenied);
  }
}

void require_manager(const RoleKeys& roles) {
  if (!holds_role(roles, MANAGER_ROLES)) {
    deny(kManageDenied);
  }
}

// An empty account id owns nothing, so a caller without one never sees or writes the records
// that were saved without an owner.
bool same_account(std::string_view owner, std::string_view account) {
  return !account.empty() && owner == account;
}

std::string text(const Json& values, std::string_view key, std::size_t limit) {
  return clean_text(member(values, key), limit, key);
}

// A stored value that is not a whole number counts as 0, so a home with a broken capacity offers
// no place instead of stopping the whole view.
std::int64_t stored_whole(const Json& record, std::string_view key) {
  const Json& value = member(record, key);
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// Changes the record in place, so callers run it before they put the record back into the
// document; an entry added later would miss the save. An empty actor is written as "system" here,
// while fields such as updated_by keep the empty text.
void append_history(Json& record, const std::string& now, const std::string& actor,
                    std::string_view action, std::string_view detail) {
  common::list_member(record, "history", kDamaged)
      .push_back({{"id", kit::uuid4_hex()},
                  {"at", now},
                  {"actor", actor.empty() ? std::string("system") : actor},
                  {"action", clean_text(action, 100)},
                  {"detail", clean_text(detail, 2000)}});
}

// Counts from the placements themselves, which decide about free places; the "occupied" number
// stored in a home is only a copy taken when the home was last saved. Placements in another status
// are not counted.
std::int64_t active_placements(const Json& document, std::string_view home_id) {
  std::int64_t count = 0;
  for (const Json& placement : document["placements"]) {
    if (stored_text(placement, "status") == "active" &&
        stored_text(placement, "foster_home_id") == home_id) {
      ++count;
    }
  }
  return count;
}

// Numbers are drawn inside the change that creates the record: a refused change saves nothing and
// so gives no number away.
std::string draw_number(Json& document, std::string_view kind, const std::string& year) {
  // Each kind and year has its own counter: for "PFLEGE" and 2025 the key is "PFLEGE:2025" and the
  // prefix "KD-PFLEGE". The counter moves only in the document passed in and reaches the file with
  // the caller's save_locked.
  std::string key(kind);
  key.append(":").append(year);
  return common::draw_yearly_number(document["next_numbers"], key, "KD-" + std::string(kind), year,
                                    "next_numbers");
}

// Homes, applicants and adoptions leave the store marked as unredacted: only their managers and
// owners ever receive them. The document never holds the mark.
Json unredacted(Json record) {
  record["personal_data_redacted"] = false;
  return record;
}

// The containers are objects keyed by record id, except next_numbers, which is keyed by kind and
// year. The methods index these names directly, also on const documents, where operator[] does not
// create a missing key, so a new container needs its entry here.
Json empty_document() {
  return {{"version", 1},
          {"next_numbers", Json::object()},
          {"foster_homes", Json::object()},
          {"placements", Json::object()},
          {"applicants", Json::object()},
          {"adoptions", Json::object()},
          {"templates", Json::object()}};
}

}  // namespace

// mutex_ is built from path_, not from the moved-from `path`. Members are initialised in the order
// the class declares them, so path_ must stay declared before mutex_.
FosterAdoptionStore::FosterAdoptionStore(std::filesystem::path path, const kit::Clock& clock,
                                         kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system), mutex_(path_) {}

Json FosterAdoptionStore::load_locked() const {
  return common::load_checked_document(file_system_, path_, empty_document(), kDamaged);
}

// Takes no lock itself. It writes the whole document, so that has to be one loaded under the lock
// the caller still holds; saving an older copy would undo changes made in between.
void FosterAdoptionStore::save_locked(const Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

Json FosterAdoptionStore::load() {
  const kit::ReadingTurn lock(mutex_);
  return load_locked();
}

// Builds one view for two audiences: managers get the records of all accounts, other readers only
// what hangs on their own. The summary counts what the caller can see, so the same document gives
// different numbers to different callers.
Json FosterAdoptionStore::workspace(const RoleKeys& roles, std::string_view current_user_id) {
  require_reader(roles);
  const Json document = load();
  const bool manager = holds_role(roles, MANAGER_ROLES);

  std::unordered_map<std::string, std::int64_t> occupied;
  for (const Json& placement : document["placements"]) {
    if (stored_text(placement, "status") == "active") {
      ++occupied[stored_text(placement, "foster_home_id")];
    }
  }

  Json homes = Json::array();
  std::unordered_set<std::string> visible_homes;
  std::int64_t free_capacity = 0;
  for (const auto& [id, home] : document["foster_homes"].items()) {
    if (!home.is_object() ||
        (!manager && !same_account(stored_text(home, "user_id"), current_user_id))) {
      continue;
    }
    const auto count = occupied.find(id);
    const std::int64_t taken = count == occupied.end() ? 0 : count->second;
    const Json& active = member(home, "active");
    // A home without the flag counts as active. The floor of 0 matters when a home is overfull:
    // capacity 2 with 3 taken would give -1 and eat a free place of another home in the sum.
    if (!home.contains("active") || kit::truthy(active)) {
      free_capacity += std::max<std::int64_t>(0, stored_whole(home, "capacity") - taken);
    }
    Json view = unredacted(home);
    // Replaces the stored number, which may be old: creating or updating a placement does not
    // touch the home record.
    view["occupied"] = taken;
    homes.push_back(std::move(view));
    visible_homes.insert(id);
  }

  Json placements = Json::array();
  std::int64_t active = 0;
  for (const Json& placement : document["placements"]) {
    // A placement has no owner field; other readers see it when its home is visible to them, so
    // the homes must be handled first. Managers also see placements whose home record is missing.
    if (!placement.is_object() ||
        (!manager && !visible_homes.contains(stored_text(placement, "foster_home_id")))) {
      continue;
    }
    if (stored_text(placement, "status") == "active") {
      ++active;
    }
    placements.push_back(placement);
  }

  Json applicants = Json::array();
  std::int64_t open_applicants = 0;
  for (const Json& applicant : document["applicants"]) {
    if (!applicant.is_object() ||
        (!manager && !same_account(stored_text(applicant, "account_user_id"), current_user_id))) {
      continue;
    }
    const std::string status = stored_text(applicant, "status");
    // Open means not closed by these two statuses, so a missing or unknown status still counts.
    if (status != "rejected" && status != "withdrawn") {
      ++open_applicants;
    }
    applicants.push_back(unredacted(applicant));
  }

  Json adoptions = Json::array();
  for (const Json& adoption : document["adoptions"]) {
    if (adoption.is_object() &&
        (manager || same_account(stored_text(adoption, "applicant_user_id"), current_user_id))) {
      adoptions.push_back(unredacted(adoption));
    }
  }

  Json templates = Json::array();
  if (manager) {
    for (const Json& contract_template : document["templates"]) {
      if (contract_template.is_object()) {
        templates.push_back(contract_template);
      }
    }
  }

  // Read before `homes` is moved into the answer; afterwards its size would no longer be the
  // number of homes.
  const auto home_count = static_cast<std::int64_t>(homes.size());
  return {{"foster_homes", std::move(homes)},
          {"placements", std::move(placements)},
          {"applicants", std::move(applicants)},
          {"adoptions", std::move(adoptions)},
          {"templates", std::move(templates)},
          {"summary",
           {{"homes", home_count},
            {"free_capacity", free_capacity},
            {"active_placements", active},
            {"open_applicants", open_applicants}}},
          {"legal_disclaimer", DISCLAIMER}};
}

// Creates a home or updates the one whose id is sent. A reader may do so for their own account, a
// manager for any account. Keys missing from the values keep their stored content, apart from
// user_id, which falls back to the caller, and display_name, which must be sent each time.
Json FosterAdoptionStore::save_foster_home(const Json& values, const RoleKeys& roles,
                                           std::string_view current_user_id,
                                           std::string_view actor) {
  require_reader(roles);
  const Json& v = values_object(values);
  const bool manager = holds_role(roles, MANAGER_ROLES);
  std::string owner = text(v, "user_id", kIdLimit);
  if (owner.empty()) {
    owner = std::string(current_user_id);
  }
  if (!manager && !same_account(owner, current_user_id)) {
    deny(kOwnHome);
  }
  std::string display_name = text(v, "display_name", 200);
  if (display_name.empty()) {
    refuse(kHomeName);
  }
  const std::string given_id = text(v, "id", kIdLimit);

  // The named keys, read before the file so that a value of the wrong type changes nothing.
  Json named = Json::object();
  if (v.contains("capacity")) {
    // Out-of-range numbers are pulled in rather than refused: 250 becomes 100 and -3 becomes 0.
    // When whole_number_field yields no number, the capacity is set to 0, not left as stored.
    const std::int64_t capacity = common::whole_number_field(v["capacity"], "capacity").value_or(0);
    named["capacity"] = std::clamp<std::int64_t>(capacity, 0, 100);
  }
  if (v.contains("species")) {
    named["species"] = clean_text_list(v["species"], "species");
  }
  if (v.contains("requirements")) {
    named["requirements"] = clean_text_list(v["requirements"], "requirements", kLongListElement);
  }
  // Each of these objects replaces the stored one as a whole. Sending a contact with only a phone
  // number drops the name stored before.
  for (const char* key : {"contact", "address", "household"}) {
    if (v.contains(key)) {
      named[key] = object_field(v[key], key);
    }
  }
  if (v.contains("internal_note")) {
    named["internal_note"] = text(v, "internal_note", 4000);
  }
  if (v.contains("active")) {
    named["active"] = kit::truthy(v["active"]);
  }

  // Load, checks and save run under one lock; otherwise two saves could start from the same
  // document and the later one would erase the earlier.
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // An id that is not in the document yet is no error: the new home is stored under it.
  const std::string id = given_id.empty() ? kit::uuid4_hex() : given_id;
  Json& homes = document["foster_homes"];
  const Json* existing = find_record(homes, id);
  // The earlier test saw only the owner named in the request. Without this one a reader could send
  // the id of another account's home with their own account id and become its owner.
  if (existing != nullptr && !manager &&
      !same_account(stored_text(*existing, "user_id"), current_user_id)) {
    deny(kOwnHome);
  }

  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_text(actor, kActorLimit);
  Json record = existing != nullptr ? *existing
                                    : Json{{"id", id},
                                           {"user_id", owner},
                                           {"display_name", display_name},
                                           {"capacity", 0},
                                           {"occupied", 0},
                                           {"species", Json::array()},
                                           {"requirements", Json::array()},
                                           {"contact", Json::object()},
                                           {"address", Json::object()},
                                           {"household", Json::object()},
                                           {"internal_note", ""},
                                           {"active", true},
                                           {"history", Json::array()},
                                           {"created_at", now}};
  record["id"] = id;
  // Also for an existing home: a manager who saves it without user_id becomes its owner.
  record["user_id"] = std::move(owner);
  record["display_name"] = std::move(display_name);
  for (auto& [key, value] : named.items()) {
    record[key] = std::move(value);
  }
  record["occupied"] = active_placements(document, id);
  if (!record.contains("created_at")) {
    record["created_at"] = now;
  }
  record["updated_at"] = now;
  record["updated_by"] = by;
  append_history(record, now, by, "foster.saved", "");
  // Stored as a copy before unredacted sets its mark, so personal_data_redacted goes to the caller
  // and not into the file.
  homes[id] = record;
  save_locked(document);
  return unredacted(std::move(record));
}

// Books an animal into an existing home that has a free place. The animal id is only required to
// be non-empty; the document holds no animals to check it against.
Json FosterAdoptionStore::create_placement(const Json& values, const RoleKeys& roles,
                                           std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  std::string animal_id = text(v, "animal_id", kIdLimit);
  std::string home_id = text(v, "foster_home_id", kIdLimit);
  if (animal_id.empty() || home_id.empty()) {
    refuse(kPlacementRequired);
  }
  std::string status = text(v, "status", 40);
  if (status.empty()) {
    status = "planned";
  }
  std::string case_id = text(v, "case_id", kIdLimit);
  std::string starts_at = text(v, "starts_at", 80);
  std::string ends_at = text(v, "ends_at", 80);
  Json handover = object_field(member(v, "handover"), "handover");
  Json requirements = clean_text_list(member(v, "requirements"), "requirements", kLongListElement);
  Json document_ids = clean_text_list(member(v, "document_ids"), "document_ids");

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json* home = find_record(document["foster_homes"], home_id);
  if (home == nullptr) {
    refuse(kHomeNotFound);
  }
  // Only active placements take a place; the new one's status and the home's flag play no part.
  if (active_placements(document, home_id) >= stored_whole(*home, "capacity")) {
    // Capacity 2 with two active placements gives 2 >= 2 and ends here, as does an empty home
    // whose capacity is still the default 0.
    refuse(kNoCapacity);
  }
  // One instant serves the timestamps and the year of the number, so a placement created at the
  // turn of the year cannot carry one year in its number and another in created_at.
  const kit::TimePoint instant = clock_.now();
  const std::string now = kit::iso_utc_trimmed(instant);
  std::string number = draw_number(document, "PFLEGE", common::utc_year(instant));
  // Tested after the home and its capacity, so a bad status for a full home is reported as missing
  // capacity. The number drawn above exists only in the local document and is lost with it on
  // refusal.
  if (!contains(PLACEMENT_STATUSES, status)) {
    refuse(kBadPlacementStatus);
  }
  const std::string id = kit::uuid4_hex();
  Json record = {{"id", id},
                 {"placement_number", std::move(number)},
                 {"animal_id", std::move(animal_id)},
                 {"foster_home_id", std::move(home_id)},
                 {"case_id", std::move(case_id)},
                 {"status", std::move(status)},
                 {"starts_at", starts_at.empty() ? now : std::move(starts_at)},
                 {"ends_at", std::move(ends_at)},
                 {"handover", std::move(handover)},
                 {"requirements", std::move(requirements)},
                 {"document_ids", std::move(document_ids)},
                 {"progress", Json::array()},
                 {"history", Json::array()},
                 {"created_at", now},
                 {"updated_at", now}};
  append_history(record, now, clean_text(actor, kActorLimit), "placement.created", "");
  document["placements"][id] = record;
  save_locked(document);
  return record;
}

// Changes status, end and handover of a placement and can add a progress note. An animal_id or
// foster_home_id in the values is not read, so a placement stays with its animal and home.
Json FosterAdoptionStore::update_placement(std::string_view placement_id, const Json& values,
                                           const RoleKeys& roles, std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  // nullopt stands for a key that was not sent and leaves the stored value alone. An empty ends_at
  // that was sent is a change and clears the end.
  std::optional<std::string> status;
  if (v.contains("status")) {
    status = text(v, "status", 40);
  }
  std::optional<std::string> ends_at;
  if (v.contains("ends_at")) {
    ends_at = text(v, "ends_at", 80);
  }
  std::optional<Json> handover;
  if (v.contains("handover")) {
    handover = object_field(v["handover"], "handover");
  }
  const std::string note = text(v, "progress_note", 3000);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* stored = find_record(document["placements"], placement_id);
  if (stored == nullptr) {
    refuse(kPlacementNotFound);
  }
  // Capacity is not tested here: a placement may be set active in a full home.
  if (status && !contains(PLACEMENT_STATUSES, *status)) {
    refuse(kBadPlacementStatus);
  }
  Json record = *stored;
  if (status) {
    record["status"] = std::move(*status);
  }
  if (ends_at) {
    record["ends_at"] = std::move(*ends_at);
  }
  if (handover) {
    record["handover"] = std::move(*handover);
  }
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_text(actor, kActorLimit);
  // A missing or empty note adds no progress entry, but the history gets its entry in either case.
  // The note is read with a limit of 3000 for the progress list and passes the limit of 2000 in
  // append_history.
  if (!note.empty()) {
    common::list_member(record, "progress", kDamaged)
        .push_back({{"id", kit::uuid4_hex()}, {"at", now}, {"actor", by}, {"note", note}});
  }
  record["updated_at"] = now;
  append_history(record, now, by, "placement.updated", note);
  *stored = record;
  save_locked(document);
  return record;
}

Json FosterAdoptionStore::create_applicant(const Json& values, const RoleKeys& roles,
                                           std::string_view current_user_id,
                                           std::string_view actor) {
  require_reader(roles);
  const Json& v = values_object(values);
  Json contact = object_field(member(v, "contact"), "contact");
  if (clean_text(member(contact, "name"), 200, "name").empty()) {
    refuse(kApplicantName);
  }
  Json consent = object_field(member(v, "consent"), "consent");
  // Both halves are needed: {"accepted": true} without a time is refused. The time only has to be
  // a non-empty text; its form is not tested.
  if (!kit::truthy(member(consent, "accepted")) ||
      clean_text(member(consent, "accepted_at"), 80, "accepted_at").empty()) {
    refuse(kConsent);
  }
  std::string account = text(v, "account_user_id", kIdLimit);
  if (account.empty()) {
    account = std::string(current_user_id);
  }
  // A manager without an account id can leave the account empty; such a record matches no caller
  // in same_account, so only managers see it. Other callers are refused here in that case.
  if (!holds_role(roles, MANAGER_ROLES) && !same_account(account, current_user_id)) {
    deny(kOwnApplicant);
  }
  Json animal_ids = clean_text_list(member(v, "animal_ids"), "animal_ids");
  Json address = object_field(member(v, "address"), "address");
  Json household = object_field(member(v, "household"), "household");
  Json questionnaire = object_field(member(v, "questionnaire"), "questionnaire");
  Json document_ids = clean_text_list(member(v, "document_ids"), "document_ids");
  std::string internal_note = text(v, "internal_note", 4000);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const kit::TimePoint instant = clock_.now();
  const std::string now = kit::iso_utc_trimmed(instant);
  const std::string id = kit::uuid4_hex();
  // A new applicant starts as "new" whatever the values say, with an empty review that
  // review_applicant fills. draw_number changes `document` while the record is being built, so the
  // save below writes both.
  Json record = {{"id", id},
                 {"applicant_number", draw_number(document, "INT", common::utc_year(instant))},
                 {"account_user_id", std::move(account)},
                 {"animal_ids", std::move(animal_ids)},
                 {"status", "new"},
                 {"contact", std::move(contact)},
                 {"address", std::move(address)},
                 {"household", std::move(household)},
                 {"consent", std::move(consent)},
                 {"questionnaire", std::move(questionnaire)},
                 {"document_ids", std::move(document_ids)},
                 {"review", Json::object()},
                 {"internal_note", std::move(internal_note)},
                 {"history", Json::array()},
                 {"created_at", now},
                 {"updated_at", now}};
  append_history(record, now, clean_text(actor, kActorLimit), "applicant.created", "");
  document["applicants"][id] = record;
  save_locked(document);
  return unredacted(std::move(record));
}

Json FosterAdoptionStore::review_applicant(std::string_view applicant_id, const Json& values,
                                           const RoleKeys& roles, std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  std::string status = text(v, "status", 40);
  std::string result = text(v, "result", 2000);
  std::optional<std::string> internal_note;
  if (v.contains("internal_note")) {
    internal_note = text(v, "internal_note", 4000);
  }

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* stored = find_record(document["applicants"], applicant_id);
  if (stored == nullptr) {
    refuse(kApplicantNotFound);
  }
  // An empty status keeps the stored one, so a result can be noted without a new decision. The
  // kept status goes through the same test, so a record with an invalid one cannot be reviewed
  // until a valid status is sent.
  if (status.empty()) {
    status = clean_text(member(*stored, "status"), 40, "status");
  }
  if (!contains(APPLICANT_STATUSES, status)) {
    refuse(kBadReviewStatus);
  }
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string by = clean_text(actor, kActorLimit);
  Json record = *stored;
  record["status"] = status;
  // The whole review object is replaced, so only the latest result remains. Earlier reviews leave
  // their status in the history, not their result text.
  record["review"] = {
      {"checked_by", by}, {"checked_at", now}, {"result", std::move(result)}, {"manual", true}};
  if (internal_note) {
    record["internal_note"] = std::move(*internal_note);
  }
  record["updated_at"] = now;
  append_history(record, now, by, "applicant.reviewed", status);
  *stored = record;
  save_locked(document);
  return record;
}

// Creates a template or saves over the one with the sent id. Unlike the other records, a template
// gets no history, only updated_at and updated_by of the last save.
Json FosterAdoptionStore::save_template(const Json& values, const RoleKeys& roles,
                                        std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  std::string title = text(v, "title", 240);
  if (title.empty()) {
    refuse(kTemplateTitle);
  }
  const std::string given_id = text(v, "id", kIdLimit);
  // Every field from the values or its default: a template save never falls back to the stored
  // values.
  std::string type = text(v, "type", 80);
  if (type.empty()) {
    type = "adoption";
  }
  std::string document_id = text(v, "document_id", kIdLimit);
  Json checklist = clean_text_list(member(v, "checklist"), "checklist", kLongListElement);
  // Saving an inactive template without "active" switches it on again, since the default is true
  // and not the stored flag.
  const bool active = v.contains("active") ? kit::truthy(v["active"]) : true;

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const std::string id = given_id.empty() ? kit::uuid4_hex() : given_id;
  Json& templates = document["templates"];
  const Json* existing = find_record(templates, id);
  const std::string now = kit::now_iso_trimmed(clock_);
  Json record = existing != nullptr ? *existing : Json::object();
  record["id"] = id;
  record["title"] = std::move(title);
  record["type"] = std::move(type);
  record["document_id"] = std::move(document_id);
  record["checklist"] = std::move(checklist);
  record["active"] = active;
  // Set on each save, whatever was stored, so an edited template is marked for manual review
  // again.
  record["legal_review"] = kManualReview;
  record["updated_at"] = now;
  record["updated_by"] = clean_text(actor, kActorLimit);
  if (!record.contains("created_at")) {
    record["created_at"] = now;
  }
  templates[id] = record;
  save_locked(document);
  return record;
}

// Opens the record that joins an animal to an applicant. The applicant must exist in the document,
// while animal_id, template_id and contract_document_id are stored without a look-up.
Json FosterAdoptionStore::create_adoption(const Json& values, const RoleKeys& roles,
                                          std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  std::string animal_id = text(v, "animal_id", kIdLimit);
  std::string applicant_id = text(v, "applicant_id", kIdLimit);
  if (animal_id.empty() || applicant_id.empty()) {
    refuse(kAdoptionRequired);
  }
  std::string status = text(v, "status", 40);
  if (status.empty()) {
    status = "draft";
  }
  std::string template_id = text(v, "template_id", kIdLimit);
  std::string contract_document_id = text(v, "contract_document_id", kIdLimit);
  std::string handover_at = text(v, "handover_at", 80);
  Json deadlines = list_field(member(v, "deadlines"), "deadlines");
  Json follow_ups = list_field(member(v, "follow_ups"), "follow_ups");
  Json manual_checklist = list_field(member(v, "manual_checklist"), "manual_checklist");
  std::string internal_note = text(v, "internal_note", 4000);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json* applicant = find_record(document["applicants"], applicant_id);
  if (applicant == nullptr) {
    refuse(kApplicantNotFound);
  }
  // Copied into the adoption because workspace decides by this field which adoptions an applicant
  // may see. An applicant without an account leaves it empty, and then only managers see the
  // adoption.
  std::string applicant_user_id =
      clean_text(member(*applicant, "account_user_id"), kIdLimit, "account_user_id");
  const kit::TimePoint instant = clock_.now();
  const std::string now = kit::iso_utc_trimmed(instant);
  std::string number = draw_number(document, "VERMITTLUNG", common::utc_year(instant));
  if (!contains(ADOPTION_STATUSES, status)) {
    refuse(kBadAdoptionStatus);
  }
  const std::string id = kit::uuid4_hex();
  Json record = {{"id", id},
                 {"adoption_number", std::move(number)},
                 {"animal_id", std::move(animal_id)},
                 {"applicant_id", std::move(applicant_id)},
                 {"applicant_user_id", std::move(applicant_user_id)},
                 {"status", std::move(status)},
                 {"template_id", std::move(template_id)},
                 {"contract_document_id", std::move(contract_document_id)},
                 {"handover_at", std::move(handover_at)},
                 {"deadlines", std::move(deadlines)},
                 {"follow_ups", std::move(follow_ups)},
                 {"manual_checklist", std::move(manual_checklist)},
                 {"legal_review", kManualReview},
                 {"internal_note", std::move(internal_note)},
                 {"history", Json::array()},
                 {"created_at", now},
                 {"updated_at", now}};
  append_history(record, now, clean_text(actor, kActorLimit), "adoption.created", "");
  document["adoptions"][id] = record;
  save_locked(document);
  return record;
}

// Updates the sent fields only. Animal and applicant stay as they were at creation, since neither
// key is read here.
Json FosterAdoptionStore::update_adoption(std::string_view adoption_id, const Json& values,
                                          const RoleKeys& roles, std::string_view actor) {
  require_manager(roles);
  const Json& v = values_object(values);
  // The present keys, read before the file so that a value of the wrong type changes nothing.
  Json changes = Json::object();
  std::optional<std::string> status;
  if (v.contains("status")) {
    status = text(v, "status", 40);
  }
  for (const char* key : {"handover_at", "contract_document_id"}) {
    if (v.contains(key)) {
      changes[key] = text(v, key, kIdLimit);
    }
  }
  // A sent list replaces the stored one; to add a follow-up the caller sends the earlier ones
  // along.
  for (const char* key : {"deadlines", "follow_ups", "manual_checklist"}) {
    if (v.contains(key)) {
      changes[key] = list_field(v[key], key);
    }
  }
  if (v.contains("internal_note")) {
    changes["internal_note"] = text(v, "internal_note", 4000);
  }

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json* stored = find_record(document["adoptions"], adoption_id);
  if (stored == nullptr) {
    refuse(kAdoptionNotFound);
  }
  if (status && !contains(ADOPTION_STATUSES, *status)) {
    refuse(kBadAdoptionStatus);
  }
  Json record = *stored;
  if (status) {
    record["status"] = std::move(*status);
  }
  for (auto& [key, value] : changes.items()) {
    record[key] = std::move(value);
  }
  const std::string now = kit::now_iso_trimmed(clock_);
  record["updated_at"] = now;
  // Read from the record after the change, so the history shows the status in force even when the
  // request left it alone.
  append_history(record, now, clean_text(actor, kActorLimit), "adoption.updated",
                 stored_text(record, "status"));
  *stored = record;
  save_locked(document);
  return record;
}

// Asks for no role, so what leaves here is kept to named animal fields and a status. The caller
// supplies the animals; the document only tells which are in foster care or adopted.
Json FosterAdoptionStore::public_export(const Json& animals) {
  const Json given = list_field(animals, "animals");
  const Json document = load();

  std::unordered_set<std::string> in_foster_care;
  for (const Json& placement : document["placements"]) {
    if (stored_text(placement, "status") == "active") {
      in_foster_care.insert(stored_text(placement, "animal_id"));
    }
  }
  std::unordered_set<std::string> adopted;
  for (const Json& adoption : document["adoptions"]) {
    const std::string status = stored_text(adoption, "status");
    if (status == "placed" || status == "completed" || status == "follow_up") {
      adopted.insert(stored_text(adoption, "animal_id"));
    }
  }

  Json published = Json::array();
  for (const Json& animal : given) {
    const Json& id_value = member(animal, "id");
    // A list or object as id refuses the whole export, whereas a missing id only skips that
    // animal. A number passes and is compared as text, 42 as "42".
    if (!common::is_empty_value(id_value) && !id_value.is_primitive()) {
      common::refuse_field("id", "muss ein Text sein");
    }
    // Taken as it is, untrimmed: the id is the animal's key, not a text to tidy.
    const std::string id = common::is_empty_value(id_value) ? "" : common::text_of(id_value);
    if (id.empty()) {
      continue;
    }
    // An adoption outranks a placement: an animal with an active placement and an adoption that is
    // "placed" is shown as "vermittelt". With neither it is "intern".
    const char* status = adopted.contains(id)          ? "vermittelt"
                         : in_foster_care.contains(id) ? "Pflegestelle"
                                                       : "intern";
    // Fields are picked by name, so an owner or an internal note inside the animal object is not
    // copied. A field added here becomes public.
    published.push_back({{"id", id},
                         {"name", text(animal, "name", 160)},
                         {"species", text(animal, "species", 160)},
                         {"breed", text(animal, "breed", 160)},
                         {"sex", text(animal, "sex", 40)},
                         {"birth_date", text(animal, "birth_date", 40)},
                         {"description", text(animal, "description", 3000)},
                         {"media_ids", clean_text_list(member(animal, "media_ids"), "media_ids")},
                         {"status", status}});
  }
  // personal_data_included is a fixed value, not the result of a test; it holds only as long as
  // the fields picked above carry no personal data.
  return {{"animals", std::move(published)},
          {"generated_at", kit::now_iso_trimmed(clock_)},
          {"personal_data_included", false}};
}

}  // namespace kd::records::foster_adoption
