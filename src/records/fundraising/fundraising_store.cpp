/*
 * Loads and saves the fundraising document as checked JSON and remembers the highest receipt
 * counter of each year for the finance store. Each load runs through read_file and then
 * note_counters, and a save notes its counters again. The constructor gives the finance store a
 * callback that answers from the remembered counters and reads the file when none have been noted
 * yet. mutex_ covers the whole read-change-write of migrate, while counters_mutex_ covers just the
 * remembered counters, so the callback can answer while mutex_ is held. The summary functions take
 * no lock and count over a document already loaded.
 */
#include "records/fundraising/fundraising_store.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"
#include "records/finance/finance_fields.hpp"
#include "records/finance/finance_values.hpp"
#include "records/fundraising/fundraising_forms.hpp"
#include "records/fundraising/fundraising_internal.hpp"
#include "records/fundraising/fundraising_values.hpp"

namespace kd::records::fundraising {

namespace {

using common::member;
using finance::_clean_text;
using finance::text_field;

constexpr const char* kCollections[] = {"donors",       "donations", "projects",
                                        "project_uses", "receipts",  "grants"};

// read_file passes this as the default document, so its shape has to match what read_file demands
// afterwards: one object per collection and a "receipt" object inside "sequences".
kit::Json empty_document() {
  kit::Json document = kit::Json::object();
  document["version"] = kFundraisingDocumentVersion;
  document["sequences"] = {{"receipt", kit::Json::object()}};
  for (const char* key : kCollections) {
    document[key] = kit::Json::object();
  }
  return document;
}

// An object member that may be missing (null) but, when present, must be an object.
void require_object(kit::Json& value) {
  // Indexing a missing key yields null, so a document without that part gains an empty object
  // here; a text, number or list in its place is refused.
  if (value.is_null()) {
    value = kit::Json::object();
  } else if (!value.is_object()) {
    throw kit::ValueError(kDamaged);
  }
}

// The year of a counter key ("2025"), or nothing for a key that names none.
std::optional<int> counter_year(std::string_view key) {
  int year = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), year);
  // The whole key has to be digits of one number: "2025" gives 2025, while "2025a" stops at the
  // "a" and an empty key parses nothing, so both give no year.
  if (error != std::errc{} || end != key.data() + key.size()) {
    return std::nullopt;
  }
  return year;
}

// The per-year counters of a loaded document, each a whole number (a file that holds anything
// else there is refused: guessing a counter could give a number twice).
std::vector<std::pair<int, std::int64_t>> receipt_counters(const kit::Json& document) {
  std::vector<std::pair<int, std::int64_t>> counters;
  const kit::Json& receipt = member(member(document, "sequences"), "receipt");
  // A document without receipt counters yields an empty list, not an error; read_file has already
  // filled in the object by the time it calls this.
  if (!receipt.is_object()) {
    return counters;
  }
  for (const auto& [key, value] : receipt.items()) {
    const std::optional<int> year = counter_year(key);
    // A key that is not a number is skipped and stays in the document; a year whose value is not a
    // whole number is refused below.
    if (!year) {
      continue;
    }
    try {
      counters.emplace_back(*year, common::whole_number(value));
    } catch (const kit::ValueError&) {
      // The parser's own message is replaced, so a bad counter is reported with the same sentence
      // as other damage to the file.
      throw kit::ValueError(kDamaged);
    }
  }
  return counters;
}

// The document as it is stored, checked and with missing parts filled in; no side effects.
kit::Json read_file(kit::FileSystem& fs, const std::filesystem::path& path) {
  kit::Json document = common::load_document(fs, path, empty_document(), kDamaged);
  // Whatever version the file carried is overwritten in memory, and the next save writes the
  // current one.
  document["version"] = kFundraisingDocumentVersion;
  for (const char* key : kCollections) {
    require_object(document[key]);
  }
  kit::Json& sequences = document["sequences"];
  // The outer object is checked before its "receipt" member is indexed, because indexing into a
  // text or a number would fail with a different error than kDamaged.
  require_object(sequences);
  require_object(sequences["receipt"]);
  // Called for its check alone: the result is dropped, but a counter that is not a whole number
  // throws here, before a caller can change the document.
  receipt_counters(document);
  return document;
}

}  // namespace

FundraisingStore::FundraisingStore(std::filesystem::path path, finance::FinanceStore& finance,
                                   const kit::Clock& clock, kit::FileSystem& fs)
    : path_(std::move(path)), finance_(finance), clock_(clock), fs_(fs), mutex_(path_) {
  // The callback captures this object's address, which is why the class cannot be copied and why
  // the registration has to end before the counters it reads are destroyed.
  registration_ = finance_.register_receipt_counter_source(
      [this](int year) { return stored_receipt_counter(year); });
}

kit::Json FundraisingStore::_load_unlocked() {
  kit::Json document = read_file(fs_, path_);
  // Every load feeds the remembered counters, so later questions from the finance store need no
  // file access.
  note_counters(document);
  return document;
}

void FundraisingStore::_save_unlocked(const kit::Json& document) {
  common::save_document(fs_, path_, document, kit::TempName::AppendTmp);
  // Runs after the write has succeeded; if saving throws, counters that never reached the file are
  // not remembered.
  note_counters(document);
}

kit::Json FundraisingStore::read_document() {
  const kit::ReadingTurn lock(mutex_);
  return _load_unlocked();
}

void FundraisingStore::note_counters(const kit::Json& document) {
  // Parsed before the lock is taken, so a damaged counter throws while the remembered values are
  // still untouched.
  const std::vector<std::pair<int, std::int64_t>> counters = receipt_counters(document);
  std::lock_guard lock(counters_mutex_);
  for (const auto& [year, counter] : counters) {
    std::int64_t& known = known_counters_[year];
    // A new year starts at 0 and a counter never falls: with 7 remembered, a document holding 5
    // leaves 7, and one holding 9 raises it to 9.
    known = std::max(known, counter);
  }
  // Set even when the document has no counters, so an empty file also counts as read and is not
  // read again for each question.
  counters_known_ = true;
}

std::int64_t FundraisingStore::stored_receipt_counter(int year) {
  // Tells two cases apart: no value means no document has been noted yet, while 0 means the year
  // has no counter. The lock ends with the lambda, which matters because note_counters takes the
  // same non-recursive mutex.
  const auto known = [&]() -> std::optional<std::int64_t> {
    std::lock_guard lock(counters_mutex_);
    if (!counters_known_) {
      return std::nullopt;
    }
    const auto found = known_counters_.find(year);
    return found == known_counters_.end() ? 0 : found->second;
  };
  if (const std::optional<std::int64_t> counter = known()) {
    return *counter;
  }
  // Not under this store's lock: the drawing thread may hold it, and the file is only ever
  // replaced whole, so this read sees one complete version of it.
  note_counters(read_file(fs_, path_));
  // note_counters has just set the flag, so the second look finds a value, 0 for a year the file
  // does not name.
  return known().value_or(0);
}

// Works on the document passed in and takes no lock, so migrate can call it while holding mutex_
// and dashboard after releasing it.
kit::Json FundraisingStore::summary_unlocked(const kit::Json& document) {
  std::int64_t donation_total = 0;
  const std::vector<const kit::Json*> donations = forms::records_of(document, "donations");
  for (const kit::Json* donation : donations) {
    donation_total += finance::stored_cents(*donation, "amount_cents");
  }
  std::int64_t active_projects = 0;
  for (const kit::Json* project : forms::records_of(document, "projects")) {
    active_projects += text_field(*project, "status") == "active" ? 1 : 0;
  }
  std::int64_t in_review = 0;
  for (const kit::Json* receipt : forms::records_of(document, "receipts")) {
    in_review += text_field(*receipt, "status") == "review" ? 1 : 0;
  }
  std::int64_t open_grants = 0;
  std::int64_t deadlines = 0;
  for (const kit::Json* grant : forms::records_of(document, "grants")) {
    const std::string status = text_field(*grant, "status");
    // A closed grant is left out of both counts. A draft with a deadline, an active grant without
    // one and a rejected grant with one give 2 open grants and 1 deadline.
    if (status == "rejected" || status == "completed") {
      continue;
    }
    ++open_grants;
    deadlines += text_field(*grant, "next_deadline").empty() ? 0 : 1;
  }
  return {{"donor_count", forms::records_of(document, "donors").size()},
          {"donation_count", donations.size()},
          {"donation_total_cents", donation_total},
          {"active_projects", active_projects},
          {"receipt_review_count", in_review},
          {"open_grants", open_grants},
          {"grant_deadlines", deadlines}};
}

// Adds the total as text beside the cents, so both come from the same sum.
kit::Json dashboard_of(const kit::Json& document) {
  kit::Json summary = FundraisingStore::summary_unlocked(document);
  summary["donation_total"] =
      finance::_cents_to_text(summary["donation_total_cents"].get<std::int64_t>());
  return summary;
}

kit::Json FundraisingStore::dashboard() { return dashboard_of(read_document()); }

kit::Json FundraisingStore::migrate(std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = _load_unlocked();
  std::unordered_map<std::string, std::string> donor_by_key;
  for (const kit::Json* donor : forms::records_of(document, "donors")) {
    const std::string key = text_field(*donor, "deduplication_key");
    if (!key.empty()) {
      // emplace keeps the first donor found for a key; a later donor with the same key does not
      // replace it, and new donations attach to the first.
      donor_by_key.emplace(key, text_field(*donor, "id"));
    }
  }
  std::unordered_set<std::string> known;
  for (const auto& [id, donation] : document["donations"].items()) {
    // The ids come from the collection's keys, not from the "id" fields inside the records.
    known.insert(id);
  }

  // The finance store's lock is taken second, as everywhere both are held.
  const kit::Json finance_donations = finance_.donations();
  for (const kit::Json& source : finance_donations) {
    const std::string id = finance::value_text(member(source, "id"));
    // insert fails for an id already in the file and for one met earlier in this loop, so
    // repeating the migration adds no donation twice. A donation without an id is skipped, as it
    // could not be recognised next time.
    if (id.empty() || !known.insert(id).second) {
      continue;
    }
    const std::string now = finance::_now(clock_);
    const auto from_source = [&](const char* key, std::string_view fallback) {
      const std::string text = finance::value_text(member(source, key));
      return text.empty() ? std::string(fallback) : text;
    };
    const std::string key = donor_key(member(source, "donor"), member(source, "donor_email"),
                                      member(source, "donor_address"));
    // One lookup either finds the donor or reserves a slot for a new id. Two donations whose
    // e-mails differ just in case share a key, so the second reuses the donor made for the first.
    // Donations with no e-mail, name or address share one donor too, under the key "name:|".
    auto [slot, created] = donor_by_key.try_emplace(key);
    if (created) {
      slot->second = kit::uuid4_hex();
      const std::string name = _clean_text(member(source, "donor"), 200);
      document["donors"][slot->second] = kit::Json{
          {"id", slot->second},
          {"name", name.empty() ? "Unbekannter Spender" : name},
          {"email", _clean_text(member(source, "donor_email"), 200)},
          {"address", _clean_text(member(source, "donor_address"), 500)},
          {"phone", ""},
          {"anonymous", false},
          {"recurring", false},
          {"notes", ""},
          {"deduplication_key", key},
          {"created_at", from_source("created_at", now)},
          {"created_by", from_source("created_by", actor)},
          {"updated_at", now},
          {"updated_by", actor},
          {"history", kit::Json::array({history_event(clock_, actor, "migrated",
                                                      "Aus bestehender Spende übernommen.")})}};
    }
    const std::string purpose = _clean_text(member(source, "purpose"), 300);
    // The finance id doubles as the key here, which is what the duplicate check relies on. A
    // receipt already issued in the finance journal goes to "legacy_receipt_id", leaving
    // "receipt_id" empty for receipts of this store.
    document["donations"][id] = kit::Json{
        {"id", id},
        {"finance_donation_id", id},
        {"number", finance::value_text(member(source, "number"))},
        {"donor_id", slot->second},
        {"anonymous", false},
        {"recurring", false},
        {"date", from_source("date", finance::today_local(clock_))},
        {"amount_cents", finance::stored_cents(source, "amount_cents")},
        {"purpose", purpose},
        {"restriction", purpose},
        {"project_id", ""},
        {"transaction_id", finance::value_text(member(source, "transaction_id"))},
        {"legacy_receipt_id", finance::value_text(member(source, "receipt_id"))},
        {"receipt_id", ""},
        {"created_at", from_source("created_at", now)},
        {"created_by", from_source("created_by", actor)},
        {"history", kit::Json::array({history_event(
                        clock_, actor, "migrated", "Aus bestehendem Finanzjournal übernommen.")})}};
  }
  // A single save after the loop: an error in any donation leaves the file as it was, with no part
  // of the batch stored.
  _save_unlocked(document);
  return summary_unlocked(document);
}

}  // namespace kd::records::fundraising
