/*
 * Keeps the membership records in one JSON document and rewrites that document as a whole on each
 * change. A writer checks what it can before locking, then loads the document, edits the record in
 * memory, adds a history entry, builds the answer and saves as the last step, so a refusal on the
 * way leaves the file as it was. A reader loads its own document and builds views after the lock
 * is released. The rules for single fields, statuses and numbers come from the registry functions;
 * the lock, the order of steps and the comparisons between records are handled here.
 */
#include "records/membership/membership_store.hpp"

#include <algorithm>
#include <utility>

#include "kit/crypto.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::membership {

namespace {

constexpr std::string_view kNoName = "Bitte einen Namen für den Mitgliedsantrag angeben.";
constexpr std::string_view kAccountTaken =
    "Für dieses Studio-Konto existiert bereits eine Vereinsmitgliedschaft oder ein offener Antrag.";
constexpr std::string_view kEmptyName = "Der Mitgliedsname darf nicht leer sein.";
constexpr std::string_view kUnconfirmed =
    "Die Änderung der Mitgliedsnummer muss ausdrücklich bestätigt werden.";
constexpr std::string_view kBadNumber =
    "Mitgliedsnummer muss 1-32 Zeichen lang sein und darf nur Buchstaben, Zahlen, Punkt, "
    "Bindestrich, Unterstrich oder / enthalten.";
constexpr std::string_view kNumberTaken = "Diese Mitgliedsnummer ist bereits vergeben.";
constexpr std::string_view kDefaultCorrectionReason =
    "Abgleich mit der offiziellen Mitgliederliste";

// The fields that a profile update may change and that its history entry shows.
constexpr std::string_view kProfileFields[] = {"display_name", "email",  "contact",
                                               "consents",     "skills", "preferred_areas",
                                               "club_roles",   "note"};

// The values are copied, so update can take one snapshot before it edits the record in place and a
// second one afterwards.
kit::Json profile_of(const kit::Json& record) {
  kit::Json profile = kit::Json::object();
  for (const std::string_view key : kProfileFields) profile[key] = common::member(record, key);
  return profile;
}

// The account summary of a linked record, from the caller's lookup.
kit::Json account_of(const kit::Json& record, const AccountLookup& account_lookup) {
  // Null stands both for a caller without a lookup and for an unlinked record; the view's "linked"
  // flag tells the two apart.
  if (!account_lookup) return nullptr;
  const std::string account_id = field_text(record, "account_id");
  if (account_id.empty()) return nullptr;
  return account_summary(account_lookup(account_id));
}

// Anything but an array gives an empty text, so a record without the list can still be found by
// its other fields.
std::string joined(const kit::Json& list) {
  std::string out;
  if (!list.is_array()) return out;
  for (const kit::Json& item : list) {
    if (!out.empty()) out += ' ';
    out += common::text_of(item);
  }
  return out;
}

// Folding happens once over the joined text, and list items are separated by spaces: skills
// ["Ton", "Licht"] become "ton licht", so a query may span two neighbouring items or fields.
std::string haystack(const kit::Json& record) {
  return kit::casefold(field_text(record, "display_name") + " " + field_text(record, "email") +
                       " " + field_text(record, "membership_number") + " " +
                       joined(common::member(record, "skills")) + " " +
                       joined(common::member(record, "preferred_areas")));
}

}  // namespace

// The mutex is built from the member path_, because the parameter has been moved from by then;
// path_ must therefore stay declared before mutex_. The clock and file system are held by
// reference and must outlive the store.
MembershipStore::MembershipStore(std::filesystem::path path, const kit::Clock& clock,
                                 kit::FileSystem& file_system)
    : path_(std::move(path)), clock_(clock), file_system_(file_system), mutex_(path_) {}

// The caller must hold mutex_, either as a writer or through a reading turn. The repairs made here
// exist only in the returned document until a writer saves it.
kit::Json MembershipStore::load_locked() const {
  kit::Json document = common::load_document(file_system_, path_, empty_document(), kDamaged);
  // Falling back to an empty object here would let the next save wipe every record, so a wrong
  // type is refused. A missing key would read as null and be refused too.
  if (!document["members"].is_object()) refuse(kDamaged);
  // A counter replaced by {} would issue numbers already given: damage, the file stays as it is.
  if (kit::Json& counters = document["next_number"]; counters.is_null()) {
    counters = kit::Json::object();
  } else if (!counters.is_object()) {
    refuse(kDamaged);
  }
  // Only pending bulk changes are lost by this reset, and those can be previewed again, so a wrong
  // type does not block the registry.
  if (!document["operations"].is_object()) document["operations"] = kit::Json::object();
  return document;
}

// Expects the write lock to be held since the load; otherwise a change saved in between would be
// overwritten. The caller's document is edited on the way, hence the non-const reference.
void MembershipStore::save_locked(kit::Json& document) const {
  // A confirmation token that an older release kept readable leaves the file with this save.
  for (kit::Json& operation : document["operations"]) {
    if (!operation.is_object() || !operation.contains("token")) continue;
    const kit::Json& token = operation["token"];
    // A hash that is already stored wins over the readable token, and a token that is not a string
    // is dropped without a hash.
    if (token.is_string() && !operation.contains("token_hash")) {
      operation["token_hash"] = kit::sha256_hex(token.get_ref<const std::string&>());
    }
    operation.erase("token");
  }
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

kit::Json MembershipStore::read_document() {
  const kit::ReadingTurn lock(mutex_);
  return load_locked();
}

kit::Json MembershipStore::list(const AccountLookup& account_lookup, std::string_view query) {
  // The query is folded like the haystack so that both sides compare alike. A query of nothing but
  // spaces becomes empty and keeps every record.
  const std::string needle = kit::casefold(kit::strip(query));
  const kit::Json document = read_document();

  // Holds the sort keys, worked out once per record. The pointer refers into the local document,
  // which must stay unchanged until the views are built.
  struct Row {
    bool application;
    std::string name;
    const kit::Json* record;
  };
  std::vector<Row> rows;
  for (const kit::Json& record : document.at("members")) {
    if (!record.is_object()) continue;
    if (!needle.empty() && haystack(record).find(needle) == std::string::npos) continue;
    rows.push_back({effective_status(record) == "application",
                    kit::casefold(field_text(record, "display_name")), &record});
  }
  // An application by "Zoe" comes before an active "Anna", since the status decides first. Names
  // compare byte by byte after folding, so "Ärmel" sorts behind "Zoe"; equal names keep their
  // document order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.application != b.application) return a.application;
    return a.name < b.name;
  });
  kit::Json views = kit::Json::array();
  for (const Row& row : rows) {
    views.push_back(public_view(*row.record, account_of(*row.record, account_lookup)));
  }
  return views;
}

// The document is not const only because record_or_refuse hands out a mutable reference; nothing
// is saved here.
kit::Json MembershipStore::get(std::string_view member_id, const AccountLookup& account_lookup) {
  kit::Json document = read_document();
  const kit::Json& record = record_or_refuse(document, member_id);
  return public_view(record, account_of(record, account_lookup));
}

std::optional<kit::Json> MembershipStore::get_by_account(std::string_view account_id,
                                                         const AccountLookup& account_lookup) {
  // Unlinked records carry an empty account id; asking for it must not hand one of them out.
  if (account_id.empty()) return std::nullopt;
  const kit::Json document = read_document();
  for (const kit::Json& record : document.at("members")) {
    if (!record.is_object() || field_text(record, "account_id") != account_id) continue;
    // Stays null when the caller gave no lookup.
    kit::Json account;
    if (account_lookup) account = account_summary(account_lookup(std::string(account_id)));
    return public_view(record, std::move(account));
  }
  return std::nullopt;
}

kit::Json MembershipStore::history(std::string_view member_id) {
  kit::Json document = read_document();
  const kit::Json& history = common::member(record_or_refuse(document, member_id), "history");
  // Both branches yield a value of their own, which matters because the reference points into the
  // local document. A history that is no array reads as empty here, while add_history refuses to
  // extend it.
  return history.is_array() ? history : kit::Json::array();
}

// All input is cleaned before the lock is taken, so a bad application is refused without loading
// the document or holding up others.
kit::Json MembershipStore::apply(const MembershipApplication& application, std::string_view actor) {
  std::string name(kit::strip(application.display_name));
  if (name.empty()) refuse(kNoName);
  kit::Json contact = contact_of(application.contact);
  kit::Json consents = consents_of(application.consents);
  kit::Json skills = normalised_list(application.skills);
  kit::Json areas = normalised_list(application.preferred_areas);

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  // Applications without an account are not compared with one another, so any number of unlinked
  // records may exist.
  if (!application.account_id.empty()) {
    for (const kit::Json& record : document.at("members")) {
      if (!record.is_object() || field_text(record, "account_id") != application.account_id) {
        continue;
      }
      // A rejected or resigned membership does not stop the account from applying again. A record
      // with an empty status counts as an open application and does.
      const std::string status = effective_status(record);
      if (status == "active" || status == "inactive" || status == "application") {
        refuse(kAccountTaken);
      }
    }
  }
  // One timestamp serves created_at, updated_at and the history entry, so the three agree.
  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string creator = actor.empty() ? std::string("self-service") : std::string(actor);
  const std::string id = kit::uuid4();
  kit::Json record = {
      {"id", id},
      {"account_id", application.account_id},
      {"display_name", std::move(name)},
      {"email", kit::unicode_lower(kit::strip(application.email))},
      {"status", "application"},
      {"membership_number", ""},
      {"club_roles", kit::Json::array({"member"})},
      {"contact", std::move(contact)},
      {"consents", std::move(consents)},
      {"skills", std::move(skills)},
      {"preferred_areas", std::move(areas)},
      {"started_at", ""},
      {"ended_at", ""},
      {"note", ""},
      {"created_at", now},
      {"created_by", creator},
      {"updated_at", now},
      {"updated_by", creator},
      {"history", kit::Json::array()},
  };
  add_history(record, now, actor, "membership.applied", "", nullptr, {{"status", "application"}});
  // The record has been moved from after this line, so the view is built from the stored entry.
  kit::Json& stored = document["members"][id] = std::move(record);
  kit::Json view = public_view(stored);
  save_locked(document);
  return view;
}

kit::Json MembershipStore::update(std::string_view member_id, const kit::Json& payload,
                                  std::string_view actor) {
  // A null payload passes and contains no key, so it changes no profile field but still stamps the
  // record and adds a history entry.
  if (!payload.is_null() && !payload.is_object()) refuse(kNotAnObject);
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& record = record_or_refuse(document, member_id);
  kit::Json before = profile_of(record);

  for (const char* key : {"display_name", "email", "note", "account_id"}) {
    if (payload.contains(key)) {
      record[key] = std::string(kit::strip(common::text_of(payload.at(key))));
    }
  }
  // Checked after the edit, so it covers a blank name in the payload as well as one already
  // stored. The throw discards the edited document before any save.
  if (field_text(record, "display_name").empty()) refuse(kEmptyName);
  // The contact and the consents are replaced as a whole, not merged: keys that the payload leaves
  // out are gone afterwards.
  if (payload.contains("contact")) record["contact"] = contact_of(payload.at("contact"));
  if (payload.contains("consents")) record["consents"] = consents_of(payload.at("consents"));
  // A key that is present with null empties the list, whereas an absent key leaves it alone. For
  // club_roles, null leads to ["member"].
  for (const char* key : {"skills", "preferred_areas"}) {
    if (payload.contains(key)) record[key] = normalised_list(payload.at(key));
  }
  if (payload.contains("club_roles")) {
    record["club_roles"] = normalised_club_roles(payload.at("club_roles"));
  }

  const std::string now = kit::now_iso_trimmed(clock_);
  record["updated_at"] = now;
  record["updated_by"] = actor;
  add_history(record, now, actor, "membership.profile.updated", "", std::move(before),
              profile_of(record));
  kit::Json view = public_view(record);
  save_locked(document);
  return view;
}

kit::Json MembershipStore::set_status(std::string_view member_id, std::string_view status,
                                      std::string_view actor, std::string_view note) {
  const std::string wanted = kit::unicode_lower(kit::strip(status));
  if (!common::contains(MEMBERSHIP_STATUSES, wanted)) refuse(kUnknownStatus);
  const std::string cleaned_note(kit::strip(note));

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& record = record_or_refuse(document, member_id);
  // Must be read before enter_status overwrites the field, or the history would show the new
  // status on both sides.
  const std::string previous = effective_status(record);
  const std::string now = kit::now_iso_trimmed(clock_);
  // The year is the first four characters of the timestamp: a date in 2031 leads to numbers such
  // as KD-2031-0001.
  NumberSequence numbers(document, now.substr(0, 4));
  enter_status(record, wanted, now, numbers);
  record["updated_at"] = now;
  record["updated_by"] = actor;
  // A change without a note empties the record's note; the note given with each status change
  // stays readable as the detail of its history entry.
  record["note"] = cleaned_note;
  add_history(
      record, now, actor, "membership.status." + wanted, cleaned_note, {{"status", previous}},
      {{"status", wanted}, {"membership_number", common::member(record, "membership_number")}});
  kit::Json view = public_view(record);
  save_locked(document);
  return view;
}

kit::Json MembershipStore::set_membership_number(std::string_view member_id,
                                                 std::string_view membership_number,
                                                 std::string_view actor,
                                                 const NumberCorrection& correction) {
  // Comes before any other check and throws a different exception type than bad input does, so a
  // caller can tell a missing confirmation from an invalid number.
  if (!correction.confirmed) deny(kUnconfirmed);
  const std::string number(kit::strip(membership_number));
  if (!is_membership_number(number)) refuse(kBadNumber);

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& record = record_or_refuse(document, member_id);
  // Numbers that differ only in case count as the same: "kd-2031-0007" is refused while another
  // record holds "KD-2031-0007". The record itself is skipped, so the case of its own number can
  // be corrected.
  const std::string folded = kit::casefold(number);
  for (const auto& [id, other] : document["members"].items()) {
    if (id == member_id || !other.is_object()) continue;
    const std::string held = field_text(other, "membership_number");
    if (!held.empty() && kit::casefold(held) == folded) refuse(kNumberTaken);
  }
  const std::string previous = field_text(record, "membership_number");
  // An unchanged number is answered without a save, a new timestamp or a history entry. The
  // comparison is exact, so a change of case alone goes on.
  if (previous == number) return public_view(record);

  const std::string now = kit::now_iso_trimmed(clock_);
  const std::string_view reason = kit::strip(correction.reason);
  record["membership_number"] = number;
  record["updated_at"] = now;
  record["updated_by"] = actor;
  // A record that had no number shows null, not an empty text, as its earlier value.
  add_history(record, now, actor, "membership.number.corrected",
              reason.empty() ? kDefaultCorrectionReason : reason,
              {{"membership_number", previous.empty() ? kit::Json() : kit::Json(previous)}},
              {{"membership_number", number}});
  kit::Json view = public_view(record);
  save_locked(document);
  return view;
}

}  // namespace kd::records::membership
