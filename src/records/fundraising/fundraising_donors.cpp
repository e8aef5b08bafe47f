// The donor file and the fundraising data of the finance donations.

#include <string>

#include "kit/clock.hpp"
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
using finance::text_field;
using finance::truth_value;

// Keeps one donor record per person and attaches donations from the finance journal to it. Both
// writing methods hold the mutex while they load the whole document, change it in memory and save
// it, so an exception on the way leaves the stored file as it was. They share one lookup that
// finds a donor by a key built from name, email and address and adds a new record when none
// matches. A registered donation points to its donor, and optionally to a project, by id. The
// listings only read the document and leave the selection to the form helpers.
constexpr const char* kAnonymousName = "Anonyme Spende";
constexpr const char* kProjectNotFound = "Das ausgewählte Projekt wurde nicht gefunden.";

// The donor whose key the values give, unchanged, or a new donor from the values added to the
// document. Returns its id.
std::string find_or_create_donor(kit::Json& document, const kit::Json& values,
                                 std::string_view actor, const kit::Clock& clock) {
  const bool anonymous = truth_value(member(values, "anonymous"));
  std::string name = first_text(values, "name", "donor", 200);
  // An empty name is accepted only with the anonymous flag, and the placeholder then goes into the
  // key like a real name. Two anonymous donations without email and address therefore end up at
  // the same donor record. A name given together with the flag is kept.
  if (name.empty()) {
    if (!anonymous) {
      throw kit::ValueError("Für die Spenderkartei wird ein Name benötigt.");
    }
    name = kAnonymousName;
  }
  const std::string email = first_text(values, "email", "donor_email", 200);
  const std::string address = first_text(values, "address", "donor_address", 500);
  const std::string key = donor_key(name, email, address);
  kit::Json& donors = document["donors"];
  for (const auto& [id, donor] : donors.items()) {
    // A match returns at once, so a differing phone, note or recurring flag in the values does not
    // reach the existing record. Entries that are not objects are skipped.
    if (donor.is_object() && text_field(donor, "deduplication_key") == key) {
      return id;
    }
  }
  const std::string id = kit::uuid4_hex();
  const std::string now = finance::_now(clock);
  donors[id] = {{"id", id},
                {"name", name},
                {"email", email},
                {"address", address},
                {"phone", _clean_text(member(values, "phone"), 80)},
                {"anonymous", anonymous},
                {"recurring", truth_value(member(values, "recurring"))},
                {"notes", _clean_text(member(values, "notes"), 1000)},
                {"deduplication_key", key},
                {"created_at", now},
                {"created_by", actor},
                {"updated_at", now},
                {"updated_by", actor},
                {"history", kit::Json::array({history_event(clock, actor, "created")})}};
  return id;
}

}  // namespace

kit::Json FundraisingStore::save_donor(const kit::Json& values, std::string_view actor,
                                       std::string_view donor_id) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  kit::Json* donor = nullptr;
  if (donor_id.empty()) {
    // Without an id this may return a donor that already exists, with its fields unchanged; only a
    // newly added one carries the given values.
    donor = find_record(document, "donors", find_or_create_donor(document, values, actor, clock_));
  } else {
    donor = find_record(document, "donors", donor_id);
    if (donor == nullptr) {
      throw kit::ValueError("Der Spender wurde nicht gefunden.");
    }
    const bool anonymous = truth_value(member(values, "anonymous"));
    std::string name = _clean_text(member(values, "name"), 200);
    if (name.empty()) {
      if (!anonymous) {
        throw kit::ValueError("Der Spendername darf nicht leer sein.");
      }
      name = kAnonymousName;
    }
    kit::Json& record = *donor;
    // The values count as the complete form: every field below is overwritten, not merged, so a
    // caller has to send the unchanged ones as well.
    record["name"] = name;
    record["email"] = _clean_text(member(values, "email"), 200);
    record["address"] = _clean_text(member(values, "address"), 500);
    record["phone"] = _clean_text(member(values, "phone"), 80);
    record["anonymous"] = anonymous;
    record["recurring"] = truth_value(member(values, "recurring"));
    record["notes"] = _clean_text(member(values, "notes"), 1000);
    record["updated_at"] = finance::_now(clock_);
    record["updated_by"] = actor;
    // Built last, from the fields just stored. The lookup compares this stored key, so a stale one
    // would keep matching the donor's former details.
    record["deduplication_key"] = donor_key(record["name"], record["email"], record["address"]);
    append_history(record, history_event(clock_, actor, "updated"));
  }
  // The pointer leads into the local document, so the answer is copied out before that document
  // goes away.
  const kit::Json result = *donor;
  _save_unlocked(document);
  return result;
}

kit::Json FundraisingStore::donors(std::string_view search) {
  return forms::donor_listing(read_document(), search);
}

kit::Json FundraisingStore::register_donation(const kit::Json& finance_donation,
                                              const kit::Json& values, std::string_view actor) {
  const std::string id = finance::value_text(member(finance_donation, "id"));
  const kit::Json& amount = member(finance_donation, "amount_cents");
  // The amount must be an integer number of cents: 1250 passes, 12.5 is refused, as is a missing
  // id or date. This runs before the lock is taken and the document loaded.
  if (id.empty() || !finance::is_given(member(finance_donation, "date")) ||
      !amount.is_number_integer()) {
    throw kit::ValueError("Die Spende aus dem Finanzjournal ist unvollständig.");
  }
  const std::string project_id = _clean_text(member(values, "project_id"), 120);

  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  // The donor's name is judged before the project; a refusal saves nothing either way.
  const std::string donor_id = find_or_create_donor(document, values, actor, clock_);
  const kit::Json* project = find_record(document, "projects", project_id);
  // An empty project id means a donation without a project; only an id that was given and not
  // found is refused.
  if (!project_id.empty() && project == nullptr) {
    throw kit::ValueError(kProjectNotFound);
  }
  const bool recurring = truth_value(member(values, "recurring"));
  const std::string number = finance::value_text(member(finance_donation, "number"));
  kit::Json record = {
      {"id", id},
      {"finance_donation_id", id},
      {"number", number},
      {"donor_id", donor_id},
      {"anonymous", truth_value(member(values, "anonymous"))},
      {"recurring", recurring},
      {"date", finance::value_text(member(finance_donation, "date"))},
      {"amount_cents", amount},
      {"purpose", _clean_text(member(values, "purpose"), 300)},
      {"restriction", first_text(values, "restriction", "purpose", 500)},
      {"project_id", project_id},
      {"transaction_id", finance::value_text(member(finance_donation, "transaction_id"))},
      {"legacy_receipt_id", ""},
      {"receipt_id", ""},
      {"created_at", finance::_now(clock_)},
      {"created_by", actor},
      {"history", kit::Json::array({history_event(clock_, actor, "created")})},
  };
  // A donation registered again keeps its receipts: dropping the link would let a second
  // receipt be drafted for a donation that already has one.
  if (const kit::Json* replaced = find_record(document, "donations", id)) {
    record["legacy_receipt_id"] = text_field(*replaced, "legacy_receipt_id");
    record["receipt_id"] = text_field(*replaced, "receipt_id");
  }
  document["donations"][id] = record;

  kit::Json& donor = *find_record(document, "donors", donor_id);
  // The donor's flag is only ever raised here: a one-off donation from a donor already marked as
  // recurring leaves the mark in place.
  if (recurring) {
    donor["recurring"] = true;
  }
  donor["updated_at"] = finance::_now(clock_);
  donor["updated_by"] = actor;
  append_history(donor, history_event(clock_, actor, "donation_linked", number));
  // Built after the donor's update, so the answer shows the donor as saved; the project pointer is
  // null when none was chosen.
  const kit::Json result = forms::donation_form(record, &donor, project);
  _save_unlocked(document);
  return result;
}

kit::Json FundraisingStore::donations(int year) {
  return forms::donation_listing(read_document(), year);
}

}  // namespace kd::records::fundraising
