// Funded projects with their uses of funds, and the grant files with their evidence lists.

#include <string>

#include "kit/errors.hpp"
#include "kit/uuid.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_values.hpp"
#include "records/fundraising/fundraising_forms.hpp"
#include "records/fundraising/fundraising_internal.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "records/fundraising/fundraising_values.hpp"

namespace kd::records::fundraising {

namespace {

using common::member;
using finance::_clean_text;

constexpr const char* kProjectMissing = "Das Projekt wurde nicht gefunden.";
constexpr const char* kGrantMissing = "Die Fördermittelakte wurde nicht gefunden.";

// A new project with every field in its place, filled in by the caller.
kit::Json new_project(std::string_view actor, const std::string& now) {
  // The id and the creation fields are set only here. save_project overwrites the editable fields
  // right afterwards and adds the first history event, so this record is not complete by itself.
  return {{"id", kit::uuid4_hex()},
          {"title", ""},
          {"description", ""},
          {"status", ""},
          {"planned_budget_cents", 0},
          {"start_date", ""},
          {"end_date", ""},
          {"purpose", ""},
          {"created_at", now},
          {"created_by", actor},
          {"updated_at", ""},
          {"updated_by", ""},
          {"history", kit::Json::array()}};
}

kit::Json new_grant(std::string_view actor, const std::string& now) {
  // The double braces make an object with one member, not a list; the loops below then add the
  // other fields to it.
  kit::Json grant = {{"id", kit::uuid4_hex()}};
  for (const char* key : {"title", "funder", "reference", "status", "project_id"}) {
    grant[key] = "";
  }
  grant["amount_requested_cents"] = 0;
  grant["amount_approved_cents"] = 0;
  for (const char* key : {"application_date", "decision_date", "start_date", "end_date",
                          "next_deadline", "conditions", "notes"}) {
    grant[key] = "";
  }
  grant["evidence"] = kit::Json::array();
  grant["created_at"] = now;
  grant["created_by"] = actor;
  grant["updated_at"] = "";
  grant["updated_by"] = "";
  grant["history"] = kit::Json::array();
  return grant;
}

}  // namespace

// Creates a project when project_id is empty and updates the stored one otherwise; an unknown id
// is refused and never creates a record. The values must hold the whole form, because each
// editable field is set from them and none is kept from the old record.
kit::Json FundraisingStore::save_project(const kit::Json& values, std::string_view actor,
                                         std::string_view project_id) {
  const std::string title = _clean_text(member(values, "title"), 200);
  if (title.empty()) {
    throw kit::ValueError("Das Projekt benötigt einen Titel.");
  }
  const std::string status = checked_status(member(values, "status"), "planned", PROJECT_STATUSES,
                                            "Der Projektstatus ist ungültig.");

  // Held from loading to saving. If it were released in between, two callers could start from the
  // same document and the later save would drop the other's change.
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const kit::Json* existing = find_record(document, "projects", project_id);
  if (!project_id.empty() && existing == nullptr) {
    throw kit::ValueError(kProjectMissing);
  }
  const std::string now = finance::_now(clock_);
  // Works on a copy, so a date or amount that is refused further down leaves the loaded document
  // as it was. On an update the copy also keeps the id, the creation fields and the history.
  kit::Json record = existing ? *existing : new_project(actor, now);
  record["title"] = title;
  record["description"] = _clean_text(member(values, "description"), 1500);
  record["status"] = status;
  record["planned_budget_cents"] = _optional_money_to_cents(member(values, "planned_budget"));
  record["start_date"] = _optional_date(member(values, "start_date"), clock_);
  record["end_date"] = _optional_date(member(values, "end_date"), clock_);
  record["purpose"] = _clean_text(member(values, "purpose"), 500);
  record["updated_at"] = now;
  record["updated_by"] = actor;
  append_history(record, history_event(clock_, actor, existing ? "updated" : "created"));
  // An update must write back under the key it was found with; a new project is stored under the
  // id it was just given.
  const std::string id = existing ? std::string(project_id) : finance::text_field(record, "id");
  // existing points into this collection and must not be used after the insertion, which may move
  // or overwrite what it points to.
  document["projects"][id] = record;
  // Adds the current balance from the donations, grants and uses in the document. It is built
  // before saving, so a failure here leaves nothing stored.
  const kit::Json result = forms::project_form(document, record);
  _save_unlocked(document);
  return result;
}

// Balances are worked out again on each call and are not stored with the projects, so there is no
// saved total to keep in step.
kit::Json FundraisingStore::projects() { return forms::project_listing(read_document()); }

// Records money spent on a project. The amount is not compared with the project's available
// balance, which can therefore turn negative.
kit::Json FundraisingStore::add_project_use(std::string_view project_id, const kit::Json& values,
                                            std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  if (find_record(document, "projects", project_id) == nullptr) {
    throw kit::ValueError(kProjectMissing);
  }
  const std::string description = _clean_text(member(values, "description"), 500);
  if (description.empty()) {
    throw kit::ValueError("Die Mittelverwendung benötigt eine Beschreibung.");
  }
  const std::string date = finance::_valid_date(member(values, "date"), clock_);
  const std::int64_t amount_cents = finance::_money_to_cents(member(values, "amount"));
  const std::string id = kit::uuid4_hex();
  // The use is a record of its own in "project_uses" and points to its project by id, which is how
  // the balance finds it. The project record stays untouched: neither its history nor its update
  // time shows the new use.
  const kit::Json record = {
      {"id", id},
      {"project_id", project_id},
      {"date", date},
      {"amount_cents", amount_cents},
      {"description", description},
      {"transaction_id", _clean_text(member(values, "transaction_id"), 120)},
      {"evidence_reference", _clean_text(member(values, "evidence_reference"), 300)},
      {"created_at", finance::_now(clock_)},
      {"created_by", actor},
      {"history", kit::Json::array({history_event(clock_, actor, "created")})},
  };
  document["project_uses"][id] = record;
  _save_unlocked(document);
  return forms::use_form(record);
}

// Follows the same course as save_project: an empty grant_id creates, a known one updates, and all
// editable fields are replaced. Title and funder are both required and are checked before the
// document is loaded.
kit::Json FundraisingStore::save_grant(const kit::Json& values, std::string_view actor,
                                       std::string_view grant_id) {
  const std::string title = _clean_text(member(values, "title"), 240);
  const std::string funder = _clean_text(member(values, "funder"), 240);
  if (title.empty() || funder.empty()) {
    throw kit::ValueError("Fördermittelakte benötigt Titel und Fördergeber.");
  }
  const std::string status = checked_status(member(values, "status"), "draft", GRANT_STATUSES,
                                            "Der Fördermittelstatus ist ungültig.");

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  const std::string project_id = _clean_text(member(values, "project_id"), 120);
  const kit::Json* project = find_record(document, "projects", project_id);
  // The link to a project is optional, so an empty id passes, but a given id must exist. This
  // check comes before the grant itself is looked up, so it decides the message when both ids are
  // unknown.
  if (!project_id.empty() && project == nullptr) {
    throw kit::ValueError("Das ausgewählte Projekt wurde nicht gefunden.");
  }
  const kit::Json* existing = find_record(document, "grants", grant_id);
  if (!grant_id.empty() && existing == nullptr) {
    throw kit::ValueError(kGrantMissing);
  }
  const std::string now = finance::_now(clock_);
  kit::Json record = existing ? *existing : new_grant(actor, now);
  record["title"] = title;
  record["funder"] = funder;
  record["reference"] = _clean_text(member(values, "reference"), 200);
  record["status"] = status;
  record["project_id"] = project_id;
  record["amount_requested_cents"] = _optional_money_to_cents(member(values, "amount_requested"));
  record["amount_approved_cents"] = _optional_money_to_cents(member(values, "amount_approved"));
  // All five dates follow the same rule, so a new date field of this kind needs an entry here and
  // one in new_grant.
  for (const char* key :
       {"application_date", "decision_date", "start_date", "end_date", "next_deadline"}) {
    record[key] = _optional_date(member(values, key), clock_);
  }
  record["conditions"] = _clean_text(member(values, "conditions"), 2000);
  record["notes"] = _clean_text(member(values, "notes"), 2000);
  record["updated_at"] = now;
  record["updated_by"] = actor;
  append_history(record, history_event(clock_, actor, existing ? "updated" : "created"));
  // The form and the id must be taken before the record is moved into the document, since the
  // moved record no longer holds its fields. The project pointer is also last needed here.
  kit::Json result = forms::grant_form(record, project);
  const std::string id = existing ? std::string(grant_id) : finance::text_field(record, "id");
  document["grants"][id] = std::move(record);
  _save_unlocked(document);
  return result;
}

kit::Json FundraisingStore::add_grant_evidence(std::string_view grant_id, const kit::Json& values,
                                               std::string_view actor) {
  const std::string label = _clean_text(member(values, "label"), 240);
  if (label.empty()) {
    throw kit::ValueError("Der Nachweis benötigt eine Bezeichnung.");
  }
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  // Points into the loaded document, so the changes below are made in place. That document is
  // local to this call: if a later step throws, nothing reaches the store.
  kit::Json* grant = find_record(document, "grants", grant_id);
  if (grant == nullptr) {
    throw kit::ValueError(kGrantMissing);
  }
  const std::string now = finance::_now(clock_);
  // The submitted flag is what grant_form counts, so an entry added without it raises the grant's
  // number of open evidence by one.
  const kit::Json evidence = {
      {"id", kit::uuid4_hex()},
      {"label", label},
      {"reference", _clean_text(member(values, "reference"), 500)},
      {"due_date", _optional_date(member(values, "due_date"), clock_)},
      {"submitted", finance::truth_value(member(values, "submitted"))},
      {"added_at", now},
      {"added_by", actor},
  };
  // Indexing creates a null entry when the grant has no list yet, and the next step turns it into
  // an array. Another type is refused, so that damaged data is not overwritten.
  kit::Json& list = (*grant)["evidence"];
  if (list.is_null()) {
    list = kit::Json::array();
  } else if (!list.is_array()) {
    throw kit::ValueError(kDamaged);
  }
  list.push_back(evidence);
  // The label goes into the event, so the history tells which evidence was added. The list
  // reference is not used past this point, as the call may add a history member to the same grant.
  append_history(*grant, history_event(clock_, actor, "evidence_added", label));
  (*grant)["updated_at"] = now;
  (*grant)["updated_by"] = actor;
  _save_unlocked(document);
  // Returns the new entry alone; a caller that needs the new count of open evidence must read the
  // grant again.
  return evidence;
}

kit::Json FundraisingStore::grants() { return forms::grant_listing(read_document()); }

}  // namespace kd::records::fundraising
