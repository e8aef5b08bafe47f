/*
 * Keeps data protection records in one JSON document and a hash-chained audit log in a second
 * file, both under one lock. A change to the records is made on a loaded document and handed to
 * the audit append, which builds the entry, saves the document with that entry's hash and then
 * writes the entry itself. Each entry carries the hash of its predecessor, and the document names
 * the entry of its latest change, so a walk over the chain can detect altered, broken or missing
 * entries. The gate and the workspace report are computed from the same document and chain walk.
 */
#include "records/security_center/security_center_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/gate_checks.hpp"
#include "records/common/values.hpp"

namespace kd::records::security_center {

namespace fs = std::filesystem;
using kit::Json;

using common::cut;
using common::member;
using common::text_of;
using common::truthy;

using common::collection;
using common::contains;

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kDamaged = "Die Datei des Sicherheitszentrums ist beschaedigt.";
// The hash of the audit entry of the records' latest change.
constexpr const char* kAuditHashKey = "audit_hash";

// The name is copied into a string because getenv needs a terminating null, which a string_view
// does not promise. An unset variable gives no value, while one set to nothing gives an empty
// string; callers treat the two alike.
std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The audit key in force now; read at every call so that a changed key takes effect at once.
std::optional<std::string> audit_key() {
  auto key = environment(AUDIT_KEY_VARIABLE);
  // An empty variable counts as no key: entries then get a plain SHA-256 and the gate's key check
  // fails.
  if (key && key->empty()) {
    key.reset();
  }
  return key;
}

// The hash of an entry without its `hash` member: sorted keys, non-ASCII kept, keyed when a key is
// set.
std::string seal(const Json& entry_without_hash, const std::optional<std::string>& key) {
  // The verifier parses a stored line and dumps it again, so the same members must give the same
  // text whatever their order. Changing these dump options would make the entries already on disk
  // fail verification.
  const std::string canonical = kit::dump_python(entry_without_hash, {.sort_keys = true});
  return key ? kit::hmac_sha256_hex(*key, canonical) : kit::sha256_hex(canonical);
}

// Lets the audit log refer to a detail without storing its contents. Sorted keys make the hash
// independent of member order. Unlike an entry's seal it uses no key, so changing the audit key
// leaves it unchanged.
std::string fingerprint(const Json& value) {
  return kit::sha256_hex(kit::dump_python(value, {.sort_keys = true, .ensure_ascii = true}));
}

// The non-blank lines of the chain file. Entries are written one per "\n"; other line breaks that
// may stand inside an entry's texts belong to that entry.
std::vector<std::string_view> chain_lines(std::string_view text) {
  // The views point into the given text, which must outlive them. The text "a\n\nb" gives two
  // lines, "a" and "b"; a last line without a line break is included too.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!kit::strip(line).empty()) {
      lines.push_back(line);
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Holds pointers to the records while sorting, so each record is copied only once, into the
// result. The timestamps are compared as text, which matches time order as long as they share one
// ISO format and offset. Anything but an object gives an empty list.
Json sorted_newest_first(const Json& records) {
  std::vector<std::pair<std::string, const Json*>> rows;
  if (records.is_object()) {
    for (const auto& record : records) {
      rows.emplace_back(text_of(member(record, "created_at")), &record);
    }
  }
  // The operands are swapped to sort descending; records with equal timestamps keep their stored
  // order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return b.first < a.first; });
  Json list = Json::array();
  for (const auto& row : rows) {
    list.push_back(*row.second);
  }
  return list;
}

// Turns a map of records into a plain list and drops the map keys, so {"k": {...}} becomes
// [{...}].
Json values_of(const Json& records) {
  Json list = Json::array();
  if (records.is_object()) {
    for (const auto& record : records) {
      list.push_back(record);
    }
  }
  return list;
}

// The last four characters behind an ellipsis; never more of a secret.
std::string secret_hint(const std::optional<std::string>& value) {
  if (!value || value->empty()) {
    return {};
  }
  const std::size_t length = kit::code_point_length(*value);
  // For four characters or fewer the last four would be the whole value, so only the ellipsis is
  // shown.
  if (length <= 4) {
    return std::string(kEllipsis);
  }
  // The length of the leading part is taken in bytes after cutting by code points, so no
  // multi-byte character is split. With 10 code points the first 6 are removed and 4 remain.
  std::string_view rest = *value;
  rest.remove_prefix(kit::truncate_code_points(rest, length - 4).size());
  return std::string(kEllipsis) + std::string(rest);
}

}  // namespace

SecurityCenterStore::SecurityCenterStore(fs::path folder, const kit::Clock& clock,
                                         kit::FileSystem& file_system)
    : folder_(std::move(folder)), clock_(clock), fs_(file_system) {}

// The document to start from, with default retention rules and no records. It has no audit hash,
// because no change has been logged yet; the chain check then looks for no particular entry.
Json SecurityCenterStore::empty() {
  return Json{{"version", 1},
              {"retention",
               {{"sessions", {{"days", 90}, {"legal_basis", "IT-Sicherheit"}}},
                {"audit", {{"days", 2190}, {"legal_basis", "Rechenschaftspflicht"}}},
                {"notifications", {{"days", 180}, {"legal_basis", "Betrieb"}}},
                {"chat", {{"days", 365}, {"legal_basis", "Vereinskommunikation"}}}}},
              {"consents", Json::object()},
              {"privacy_requests", Json::object()},
              {"recertifications", Json::object()},
              {"external_reviews", Json::object()}};
}

Json SecurityCenterStore::load_locked() {
  // The retention rules and the records: one of another type is damage, never an empty start.
  return common::load_checked_document(fs_, records_path(), empty(), kDamaged);
}

// Called only by audit_locked, after it has put the new entry's hash into the document. Saving
// from elsewhere would store a change that no audit entry stands for.
void SecurityCenterStore::save_locked(const Json& document) {
  common::save_document(fs_, records_path(), document, kit::TempName::ReplaceExtension);
}

// Puts one record under its key and replaces any record already there. It takes the lock although
// its callers hold it, so the mutex must let the same thread lock it again. Saving is left to
// audit_locked, which writes the document and the entry as a pair.
void SecurityCenterStore::store_record(const char* name, const std::string& key, const Json& record,
                                       std::string_view actor, std::string_view action,
                                       const Json& detail) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  collection(document, name)[key] = record;
  audit_locked(&document, actor, action, key, detail);
}

// Logs an event that changes no records. The document keeps naming its older entry, which stays
// valid because the chain check accepts that entry at any position, not only the last.
Json SecurityCenterStore::audit(std::string_view actor, std::string_view action,
                                std::string_view entity_id, const Json& detail) {
  std::lock_guard lock(mutex_);
  return audit_locked(nullptr, actor, action, entity_id, detail);
}

// The caller must hold the lock. A document passed in must already contain its change, since it is
// saved here; null means there is only an event to log. If the save throws, the entry is not
// appended.
Json SecurityCenterStore::audit_locked(Json* document, std::string_view actor,
                                       std::string_view action, std::string_view entity_id,
                                       const Json& detail) {
  // The whole append holds the lock, so two entries never share a predecessor.
  fs_.create_directories(folder_);
  // With no chain file, or one holding only blank lines, the new entry links to the genesis value.
  const auto existing = kit::read_text_file(fs_, audit_path());
  std::string previous(AUDIT_GENESIS);
  if (existing) {
    const auto lines = chain_lines(*existing);
    if (!lines.empty()) {
      // An unreadable last line, or one without a text hash, has nothing to link to. The marker is
      // stored as the predecessor instead, so logging goes on while the chain still fails
      // verification at the broken line.
      const Json last = kit::parse_json(lines.back()).value_or(Json());
      const Json& hash = member(last, "hash");
      previous = hash.is_string() ? hash.get<std::string>() : "INVALID";
    }
  }
  if (document != nullptr && previous != "INVALID") {
    // The entry of the records' latest change is not in the chain: a power cut took it. This
    // entry follows it all the same, so the gap stays visible to verify_chain.
    const Json& named = member(*document, kAuditHashKey);
    // A named hash that differs from the last one is normal when plain events were logged after
    // the latest change, so the whole file is searched before a gap is assumed. Example: with
    // entries A, B and a document naming A, the new entry still links to B; if A is nowhere in the
    // file, it links to A.
    if (named.is_string() && named.get_ref<const std::string&>() != previous &&
        (!existing || existing->find(named.get_ref<const std::string&>()) == std::string::npos)) {
      previous = named.get<std::string>();
    }
  }
  // The detail enters only as a fingerprint, so its contents cannot be read from the log. The
  // predecessor's hash is part of the sealed members, which ties this entry to its place in the
  // chain.
  Json entry{{"id", kit::uuid4_hex()},
             {"actor", actor},
             {"action", action},
             {"entity_id", entity_id},
             {"detail_fingerprint", fingerprint(truthy(detail) ? detail : Json::object())},
             {"at", kit::now_iso(clock_)},
             {"previous_hash", previous}};
  // Added last because the seal covers the entry without its own hash; the verifier removes the
  // member again before recomputing.
  entry["hash"] = seal(entry, audit_key());

  // The records first, naming this entry, then the entry, each on the disk before this returns:
  // after a power cut in between, the records name an entry the chain lacks, which verify_chain
  // reports. The entry first would leave one for a change the records never got.
  if (document != nullptr) {
    (*document)[kAuditHashKey] = entry["hash"];
    save_locked(*document);
  }
  // A last line cut short by a crash stays a line of its own (and visibly broken): append_line
  // starts this entry on a new line.
  kit::append_line(fs_, audit_path(), kit::dump_python(entry), 0600);
  // Also narrows a file that already existed with a wider mode. A failure here is ignored, because
  // the change and its entry are already written and an error would report them as not made.
  std::error_code ignored;
  fs::permissions(audit_path(), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ignored);
  return entry;
}

// Does not use load_locked, whose check refuses damaged records, so the chain can still be
// examined when the document cannot be used.
Json SecurityCenterStore::verify_chain() {
  std::lock_guard lock(mutex_);
  // Only the entry the records name is needed; records that cannot be read name none.
  const auto records = kit::read_text_file(fs_, records_path());
  const std::optional<Json> document = records ? kit::parse_json(*records) : std::nullopt;
  return verify_chain_locked(document && document->is_object() ? *document : Json::object());
}

// Walks the chain from the genesis value and stops at the first entry that does not fit. The entry
// count is the number of lines on success, but the one-based number of the failing entry
// otherwise: a bad second line out of five gives 2. The caller must hold the lock so that the
// document and the chain file belong to the same state.
Json SecurityCenterStore::verify_chain_locked(const Json& document) {
  const auto key = audit_key();
  const auto text = kit::read_text_file(fs_, audit_path());
  auto outcome = [&](bool valid, std::size_t entries, std::string error) {
    return Json{{"valid", valid},
                {"entries", entries},
                {"sealed", key.has_value()},
                {"error", std::move(error)}};
  };
  const Json& named = member(document, kAuditHashKey);
  // A document that names no entry has nothing to look for, so the check after the loop passes.
  bool named_seen = !named.is_string();
  const auto lines = text ? chain_lines(*text) : std::vector<std::string_view>{};
  std::string expected(AUDIT_GENESIS);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    Json entry = kit::parse_json(lines[i]).value_or(Json());
    // A line that does not parse becomes null and is caught here as well.
    if (!entry.is_object() || !entry.contains("hash")) {
      return outcome(false, number, "Ungueltiger Eintrag " + std::to_string(number));
    }
    const Json& previous = member(entry, "previous_hash");
    // Removing, inserting or reordering entries in the middle shows up here, because the stored
    // predecessor no longer equals the hash of the line before.
    if (!previous.is_string() || previous.get_ref<const std::string&>() != expected) {
      return outcome(false, number, "Kette unterbrochen bei " + std::to_string(number));
    }
    // A copy is needed: the member is erased before sealing, but its value is still compared and
    // carried on to the next entry.
    const Json stored = entry["hash"];
    entry.erase("hash");
    // The whole chain is checked with the key in force now. Entries sealed under another key, or
    // under none, therefore do not match, and the first of them ends the walk.
    if (!stored.is_string() ||
        !kit::constant_time_equals(seal(entry, key), stored.get_ref<const std::string&>())) {
      return outcome(false, number, "Manipulation bei " + std::to_string(number));
    }
    expected = stored.get<std::string>();
    named_seen = named_seen || stored == named;
  }
  // Entries cut from the end leave a chain that is consistent in itself, so only the name kept in
  // the document can reveal the loss. With 3 good lines and the named hash among none of them,
  // entry 4 is reported.
  if (!named_seen) {
    // The records' latest change has no entry: the one after the last is missing.
    const std::size_t missing = lines.size() + 1;
    return outcome(false, missing, "Kette unterbrochen bei " + std::to_string(missing));
  }
  // An empty chain is valid with 0 entries when the document names none.
  return outcome(true, lines.size(), "");
}

// The trimmed category is the key, so saving "sessions" replaces the default rule of that name.
// Days are clamped, not refused: 0 becomes 1 and 5000 becomes 3650. The answer is the rule as
// stored.
Json SecurityCenterStore::save_retention(std::string_view category, std::int64_t days,
                                         std::string_view legal_basis, std::string_view actor) {
  const std::string key(kit::strip(category));
  if (key.empty()) {
    throw kit::ValueError("Kategorie fehlt.");
  }
  Json rule{{"days", std::clamp<std::int64_t>(days, 1, 3650)},
            {"legal_basis", cut(legal_basis, 500)},
            {"updated_by", actor},
            {"updated_at", kit::now_iso(clock_)}};
  // Held until the record is stored; store_record takes the same mutex again inside this scope.
  std::lock_guard lock(mutex_);
  store_record("retention", key, rule, actor, "retention.updated", rule);
  return rule;
}

// Keeps only the latest answer for a pair of subject and purpose. Withdrawing consent is the same
// call with granted set to false, and it replaces the earlier record while the audit log gains
// another entry.
Json SecurityCenterStore::record_consent(std::string_view subject, std::string_view purpose,
                                         bool granted, std::string_view source,
                                         std::string_view actor) {
  // Derived from the pair instead of drawn at random, so a repeated call finds the same record.
  // Changing this formula would leave stored consents under their old ids and add second ones
  // beside them.
  const std::string id = kit::sha256_hex(std::string(subject) + ":" + std::string(purpose));
  Json consent{{"id", id},
               {"subject", subject},
               {"purpose", purpose},
               {"granted", granted},
               {"source", source},
               {"recorded_by", actor},
               {"recorded_at", kit::now_iso(clock_)}};
  std::lock_guard lock(mutex_);
  store_record("consents", id, consent, actor, "consent.recorded",
               {{"granted", granted}, {"purpose", purpose}});
  return consent;
}

// Refuses an unknown type or a blank subject before taking the lock. The history starts empty: the
// initial status stands only in the record, and each later decision adds one history item.
Json SecurityCenterStore::create_privacy_request(std::string_view type, std::string_view subject,
                                                 std::string_view description,
                                                 std::string_view actor) {
  const std::string_view trimmed_subject = kit::strip(subject);
  if (!contains(REQUEST_TYPES, type) || trimmed_subject.empty()) {
    throw kit::ValueError("Anfragetyp oder betroffene Person ist ungueltig.");
  }
  Json request{{"id", kit::uuid4_hex()},
               {"type", type},
               {"subject", cut(trimmed_subject, 200)},
               {"description", cut(description, 3000)},
               {"status", "received"},
               {"created_by", actor},
               {"created_at", kit::now_iso(clock_)},
               {"history", Json::array()}};
  const std::string id = request["id"];
  std::lock_guard lock(mutex_);
  store_record("privacy_requests", id, request, actor, "privacy.request.created", {{"type", type}});
  return request;
}

// Sets the status and adds a history item in the loaded document, then saves both through the
// audit append. An unknown status is refused before anything is loaded, and an unknown request
// before anything is written.
Json SecurityCenterStore::decide_privacy_request(std::string_view request_id,
                                                 std::string_view status, std::string_view note,
                                                 std::string_view actor) {
  if (!contains(DECISION_STATUSES, status)) {
    throw kit::ValueError("Ungueltiger Datenschutzstatus.");
  }
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& requests = collection(document, "privacy_requests");
  const auto it = requests.find(request_id);
  if (it == requests.end() || !it->is_object()) {
    throw kit::ValueError("Datenschutzanfrage nicht gefunden.");
  }
  // A reference into the document, not a copy; the edits below reach the file only because
  // audit_locked saves that same document.
  Json& request = *it;
  request["status"] = status;
  // Indexing creates the member as null when it is absent, and the type check then turns it into a
  // list.
  Json& history = request["history"];
  if (!history.is_array()) {
    history = Json::array();
  }
  history.push_back({{"status", status},
                     {"note", cut(note, 2000)},
                     {"actor", actor},
                     {"at", kit::now_iso(clock_)}});
  // Copied before audit_locked modifies the document that the reference points into.
  Json result = request;
  audit_locked(&document, actor, "privacy.request.status", request_id, {{"status", status}});
  return result;
}

// Builds the export for the caller and stores none of it; only an audit entry remains. The named
// secret fields are left out of the account part, while the portal part is taken as given.
Json SecurityCenterStore::create_subject_export(const Json& account, const Json& portal,
                                                std::string_view actor) {
  static constexpr std::array<std::string_view, 4> kSecretFields = {
      "token_hash", "password_hash", "recovery_codes", "two_factor_secret"};
  Json account_copy = Json::object();
  if (account.is_object()) {
    for (auto it = account.begin(); it != account.end(); ++it) {
      if (!contains(kSecretFields, it.key())) {
        account_copy[it.key()] = it.value();
      }
    }
  }
  Json exported{{"generated_at", kit::now_iso(clock_)},
                {"generated_by", actor},
                {"subject", text_of(member(account, "username"))},
                {"account", std::move(account_copy)},
                {"portal", truthy(portal) ? portal : Json::object()}};
  // The log entry is filed under the account id, or under the username when there is no usable id.
  const Json& id = member(account, "id");
  const std::string entity = text_of(truthy(id) ? id : member(account, "username"));
  // The log hashes its detail once more, so it holds the hash of an object containing the export's
  // hash. To match a kept export with its entry, both steps must be repeated.
  audit(actor, "privacy.export.created", entity, {{"fingerprint", fingerprint(exported)}});
  return exported;
}

// Opens a campaign that lists the accounts holding at least one sensitive role, each with a
// pending decision. Roles are copied as they are now, so later changes to an account do not alter
// a running campaign.
Json SecurityCenterStore::start_recertification(std::string_view name, const Json& accounts,
                                                std::string_view due_date, std::string_view actor) {
  Json subjects = Json::array();
  if (accounts.is_array()) {
    for (const auto& account : accounts) {
      // The set removes duplicates and sorts: sensitive roles given as b, a, b are stored as a, b.
      std::set<std::string> sensitive;
      const Json& roles = member(account, "roles");
      if (roles.is_array()) {
        for (const auto& role : roles) {
          std::string text = text_of(role);
          if (contains(SENSITIVE_ROLES, text)) {
            sensitive.insert(std::move(text));
          }
        }
      }
      if (sensitive.empty()) {
        continue;
      }
      subjects.push_back(
          {{"username", text_of(member(account, "username"))},
           {"roles", Json(std::vector<std::string>(sensitive.begin(), sensitive.end()))},
           {"decision", "pending"},
           {"reviewer", ""},
           {"reviewed_at", ""}});
    }
  }
  // Counted before the list is moved into the campaign, after which it can no longer be relied on.
  const std::size_t count = subjects.size();
  Json campaign{{"id", kit::uuid4_hex()},
                {"name", cut(name, 160)},
                {"due_date", due_date},
                {"status", "open"},
                {"subjects", std::move(subjects)},
                {"created_by", actor},
                {"created_at", kit::now_iso(clock_)}};
  const std::string id = campaign["id"];
  std::lock_guard lock(mutex_);
  store_record("recertifications", id, campaign, actor, "recertification.started",
               {{"subjects", count}});
  return campaign;
}

// Records one person's decision and completes the campaign once nobody is pending. It stores the
// decision only; the account's roles are not touched here. A second decision for the same person
// replaces the first.
Json SecurityCenterStore::decide_recertification(std::string_view campaign_id,
                                                 std::string_view username,
                                                 std::string_view decision,
                                                 std::string_view actor) {
  if (decision != "keep" && decision != "revoke") {
    throw kit::ValueError("Entscheidung muss keep oder revoke sein.");
  }
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& campaigns = collection(document, "recertifications");
  const auto it = campaigns.find(campaign_id);
  if (it == campaigns.end() || !it->is_object()) {
    throw kit::ValueError("Rezertifizierung nicht gefunden.");
  }
  Json& campaign = *it;
  Json& subjects = campaign["subjects"];
  // Points into the loaded document so that the decision is saved with it. The first entry with a
  // matching username is used.
  Json* subject = nullptr;
  if (subjects.is_array()) {
    for (auto& candidate : subjects) {
      if (text_of(member(candidate, "username")) == username) {
        subject = &candidate;
        break;
      }
    }
  }
  // Also covers a campaign whose subjects are not a list, so the code below can rely on having
  // one.
  if (subject == nullptr) {
    throw kit::ValueError("Person nicht in dieser Rezertifizierung.");
  }
  (*subject)["decision"] = decision;
  (*subject)["reviewer"] = actor;
  (*subject)["reviewed_at"] = kit::now_iso(clock_);
  // Runs after the decision is set, so the last open person completes the campaign. With three
  // subjects and two already decided, deciding the third leaves none pending.
  const bool pending = std::any_of(subjects.begin(), subjects.end(), [](const Json& entry) {
    return text_of(member(entry, "decision")) == "pending";
  });
  if (!pending) {
    campaign["status"] = "completed";
  }
  Json result = campaign;
  audit_locked(&document, actor, "recertification.decided", campaign_id,
               {{"username", username}, {"decision", decision}});
  return result;
}

// Records that an outside review took place; the reference points to the evidence, which is not
// stored here. The review date is kept as given, next to the recording time taken from the clock.
// One stored record is enough for the gate's review check.
Json SecurityCenterStore::attest_external_review(std::string_view reviewer,
                                                 std::string_view reference,
                                                 std::string_view reviewed_at,
                                                 std::string_view actor) {
  const std::string_view trimmed_reviewer = kit::strip(reviewer);
  const std::string_view trimmed_reference = kit::strip(reference);
  if (trimmed_reviewer.empty() || trimmed_reference.empty()) {
    throw kit::ValueError("Pruefer und nicht-geheime Nachweisreferenz sind erforderlich.");
  }
  Json review{{"id", kit::uuid4_hex()},
              {"reviewer", cut(trimmed_reviewer, 200)},
              {"reference", cut(trimmed_reference, 500)},
              {"reviewed_at", reviewed_at},
              {"recorded_by", actor},
              {"recorded_at", kit::now_iso(clock_)}};
  const std::string id = review["id"];
  std::lock_guard lock(mutex_);
  store_record("external_reviews", id, review, actor, "external.review.attested",
               {{"reference", review["reference"]}});
  return review;
}

// The chain argument must be a result of verify_chain_locked, because its valid member is read as
// a bool without a check. The review flag in the answer is the inverse of the review check, so it
// turns false as soon as one review is stored.
Json SecurityCenterStore::gate_locked(const Json& document, const Json& chain) {
  const Json& retention = member(document, "retention");
  const Json& reviews = member(document, "external_reviews");
  const bool has_review = reviews.is_object() && !reviews.empty();
  const std::pair<const char*, bool> results[] = {
      {"retention", retention.is_object() && !retention.empty()},
      {"audit_chain", chain["valid"].get<bool>()},
      {"audit_key", audit_key().has_value()},
      {"external_review", has_review},
  };
  // Listed in the same order as the results above; a new check needs an entry at the same position
  // in both.
  const char* labels[] = {"Aufbewahrungsregeln dokumentiert", "Audit-Kette unveraendert",
                          "Audit-HMAC-Schluessel konfiguriert",
                          "Externe Datenschutz-/Sicherheitspruefung bestaetigt"};
  const auto [checks, ready] = common::gate_checks(results, labels);
  return Json{{"ready", ready}, {"checks", checks}, {"external_review_required", !has_review}};
}

// A document passed in replaces the stored one for the whole answer, including the entry name the
// chain is checked against. Without one, the stored records are loaded under the lock.
Json SecurityCenterStore::gate_status(const std::optional<Json>& document) {
  std::lock_guard lock(mutex_);
  const Json records = document ? *document : load_locked();
  return gate_locked(records, verify_chain_locked(records));
}

// Holds the lock throughout, so the records, the chain report and the gate describe the same
// state. Accounts and sessions come from the caller and are only counted.
Json SecurityCenterStore::workspace(const Json& accounts, const Json& sessions_by_user) {
  std::lock_guard lock(mutex_);
  const Json document = load_locked();

  Json inventory = Json::array();
  for (const auto name : SECRET_NAMES) {
    // Unset and empty variables both appear as not configured with an empty hint; the value itself
    // is not put into the answer.
    const auto value = environment(name);
    inventory.push_back({{"name", name},
                         {"configured", value && !value->empty()},
                         {"hint", secret_hint(value)},
                         {"value_exposed", false}});
  }

  // One walk over the chain serves the report and the gate.
  const Json chain = verify_chain_locked(document);
  std::size_t active = 0;
  if (sessions_by_user.is_object()) {
    // Sums list lengths over all users: lists of 2 and 1 sessions and a null give 3.
    for (const auto& sessions : sessions_by_user) {
      active += sessions.is_array() ? sessions.size() : 0;
    }
  }
  std::size_t two_factor = 0;
  std::size_t emergency = 0;
  if (accounts.is_array()) {
    for (const auto& account : accounts) {
      // The two counters are independent, so an account with both properties counts in each.
      two_factor += truthy(member(account, "two_factor_enabled")) ? 1 : 0;
      emergency += truthy(member(account, "emergency_access")) ? 1 : 0;
    }
  }

  // Consents carry a recording time but no creation time, so they are listed in stored order,
  // while requests and campaigns are sorted by when they were created.
  return Json{
      {"retention", member(document, "retention")},
      {"consents", values_of(member(document, "consents"))},
      {"privacy_requests", sorted_newest_first(member(document, "privacy_requests"))},
      {"recertifications", sorted_newest_first(member(document, "recertifications"))},
      {"secret_inventory", std::move(inventory)},
      {"session_summary",
       {{"active", active}, {"two_factor_users", two_factor}, {"emergency_accounts", emergency}}},
      {"audit_chain", chain},
      {"gate", gate_locked(document, chain)}};
}

}  // namespace kd::records::security_center
