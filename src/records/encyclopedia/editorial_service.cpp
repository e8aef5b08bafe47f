/*
 * Judges encyclopedia records by fixed completeness rules, keeps expert decisions in one JSON file
 * and passes a revision on to the store's publication once its stored decision is an approval. The
 * usual path is assess, then review, which runs assess again and keeps the result inside the
 * review, then publish, which looks the review up by animal id and revision. The records stay in
 * the store; the mutex guards the review file alone. Comparing and restoring work on the store's
 * history and do not touch the reviews.
 */
#include "records/encyclopedia/editorial_service.hpp"

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/encyclopedia/store_values.hpp"

namespace kd::records::encyclopedia {

namespace fs = std::filesystem;
using detail::member;

namespace {

// The name, credit and description limits serve assess, which asks whether anything is left after
// trimming, so an overlong text does not block. The decision, reason and actor limits shape what
// review handles and stores.
constexpr std::size_t kNameLimit = 200;
constexpr std::size_t kCreditLimit = 500;
constexpr std::size_t kDescriptionLimit = 4000;
constexpr std::size_t kDecisionLimit = 40;
constexpr std::size_t kReasonLimit = 2000;
constexpr std::size_t kActorLimit = 160;

// The value as trimmed text, cut to `limit` characters.
std::string clean(const kit::Json& value, std::size_t limit) {
  const std::string text = detail::trimmed_text(value);
  return std::string(kit::truncate_code_points(text, limit));
}

std::string clean(std::string_view value, std::size_t limit) {
  // Trimming comes before cutting, so leading blanks do not use up the limit.
  return std::string(kit::truncate_code_points(kit::strip(value), limit));
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// The credit fields an image still lacks.
std::vector<std::string> missing_credits(const kit::Json& image) {
  std::vector<std::string> missing;
  // The field keys themselves end up in the blocker text, for example "author, license".
  for (const char* key : {"author", "license", "alt_text"}) {
    if (clean(member(image, key), kCreditLimit).empty()) missing.emplace_back(key);
  }
  return missing;
}

}  // namespace

// The store, the clock and the file system are held by reference, so they must outlive the
// service.
EncyclopediaEditorialService::EncyclopediaEditorialService(EncyclopediaStore& store,
                                                           fs::path review_path,
                                                           const kit::Clock& clock,
                                                           kit::FileSystem& file_system)
    : store_(store), review_path_(std::move(review_path)), clock_(clock), fs_(file_system) {}

std::string EncyclopediaEditorialService::review_key(std::string_view animal_id,
                                                     std::int64_t revision) {
  // Tiger in revision 3 becomes "tiger:3". The id goes in as given, so review and publish meet
  // under the same key only when both are called with the same spelling.
  return std::string(animal_id) + ":" + std::to_string(revision);
}

// Works on the record alone, without the review file or the lock. Each failed rule adds a blocker,
// and all rules run to the end, so editors see the full list at once. Warnings do not affect
// "ready".
kit::Json EncyclopediaEditorialService::assess(const kit::Json& record, const kit::Clock& clock) {
  const kit::Json& animal = member(record, "animal");
  const kit::Json& names = member(animal, "names");
  const kit::Json& classification = member(animal, "classification");
  std::vector<std::string> blockers;
  std::vector<std::string> warnings;

  // One missing name is enough to block, although a single message covers both.
  if (clean(member(names, "german"), kNameLimit).empty() ||
      clean(member(names, "scientific"), kNameLimit).empty()) {
    blockers.emplace_back("Deutscher und wissenschaftlicher Name fehlen.");
  }
  std::vector<std::string> taxonomy;
  for (const char* key : {"class_name", "order", "family"}) {
    if (clean(member(classification, key), kNameLimit).empty()) taxonomy.emplace_back(key);
  }
  // The missing ranks share one blocker, for example "order, family" when just the class is filled
  // in.
  if (!taxonomy.empty()) blockers.push_back("Taxonomie unvollständig: " + join(taxonomy));

  const kit::Json& sources = member(animal, "sources");
  if (!sources.is_array() || sources.empty()) {
    blockers.emplace_back("Mindestens eine fachliche Quelle ist erforderlich.");
  } else if (std::none_of(sources.begin(), sources.end(), [](const kit::Json& source) {
               const kit::Json& verified = member(source, "verified");
               return verified.is_boolean() && verified.get<bool>();
             })) {
    blockers.emplace_back("Mindestens eine Quelle muss fachlich geprüft sein.");
  }

  const kit::Json& title = member(record, "title_image");
  if (!detail::truthy(title)) blockers.emplace_back("Ein Titelbild ist erforderlich.");
  auto check_image = [&](const kit::Json& image, const std::string& label) {
    // A missing title image has its own blocker above, so it must not also be reported for lacking
    // credits.
    if (!image.is_object()) return;
    const std::vector<std::string> missing = missing_credits(image);
    if (!missing.empty()) {
      blockers.push_back(label + ": Bildrechte/Barrierefreiheit unvollständig (" + join(missing) +
                         ").");
    }
  };
  check_image(title, "Titelbild");
  if (const kit::Json& gallery = member(record, "gallery"); gallery.is_array()) {
    std::size_t number = 0;
    for (const kit::Json& image : gallery) {
      // The number is raised for every entry, including those check_image passes over, so
      // "Galeriebild 3" is the third entry of the stored list, counted from 1.
      check_image(image, "Galeriebild " + std::to_string(++number));
    }
  }

  if (clean(member(member(animal, "profile"), "description"), kDescriptionLimit).empty()) {
    warnings.emplace_back("Eine verständliche Kurzbeschreibung wird empfohlen.");
  }

  // Read after the last rule that can add a blocker; a new blocking rule belongs above this line.
  const bool ready = blockers.empty();
  return kit::Json{
      {"animal_id", detail::text_of(member(record, "id"))},
      {"revision",
       detail::whole_number(member(record, "revision"), 0, "Die Revision ist ungültig.")},
      {"ready", ready},
      {"blockers", blockers},
      {"warnings", warnings},
      {"checked_at", kit::now_iso(clock)},
  };
}

// The caller must hold the mutex. A file that does not exist yet gives an empty document, while
// one with a wrong shape throws, so the next write cannot replace existing reviews with an empty
// set.
kit::Json EncyclopediaEditorialService::load_locked() const {
  std::optional<kit::Json> document = detail::read_json_file(fs_, review_path_);
  if (!document) return kit::Json{{"version", 1}, {"reviews", kit::Json::object()}};
  if (!document->is_object()) throw std::runtime_error("Die Prüfdatei ist beschädigt.");
  if (!document->contains("version")) (*document)["version"] = 1;
  if (!document->contains("reviews")) (*document)["reviews"] = kit::Json::object();
  if (!(*document)["reviews"].is_object())
    throw std::runtime_error("Die Prüfdatei ist beschädigt.");
  // The optional's content is not moved by a plain return, so the explicit move spares a copy of
  // all reviews.
  return std::move(*document);
}

kit::Json EncyclopediaEditorialService::review(std::string_view animal_id, std::int64_t revision,
                                               const kit::Json& values, std::string_view actor) {
  const std::optional<kit::Json> record = store_.get(animal_id, "admin");
  if (!record) throw kit::ValueError("Der Tierdatensatz wurde nicht gefunden.");
  // The expert judged a certain revision. If the record has moved from 4 to 5 meanwhile, a review
  // for 4 is refused as a conflict instead of being filed for content nobody saw.
  if (detail::whole_number(member(*record, "revision"), 0, "Die Revision ist ungültig.") !=
      revision) {
    throw EncyclopediaConflictError("Die geprüfte Revision ist nicht mehr aktuell.");
  }
  // Trimmed and lower-cased, so " Approved " is accepted as "approved".
  const std::string decision = kit::ascii_lower(clean(member(values, "decision"), kDecisionLimit));
  if (decision != "approved" && decision != "rejected") {
    throw kit::ValueError("Die Fachprüfung muss freigegeben oder abgelehnt werden.");
  }
  const std::string reason = clean(member(values, "reason"), kReasonLimit);
  if (decision == "rejected" && reason.empty()) {
    throw kit::ValueError("Eine fachliche Ablehnung benötigt eine nachvollziehbare Begründung.");
  }
  kit::Json assessment = assess(*record, clock_);
  // An approval needs an assessment without blockers; a rejection is possible either way. The
  // assessment is stored in both cases and shows what the expert had in front of them.
  if (decision == "approved" && !assessment["ready"].get<bool>()) {
    throw kit::ValueError("Die redaktionellen Pflichtprüfungen sind noch nicht erfüllt.");
  }
  kit::Json entry = {{"animal_id", std::string(animal_id)},
                     {"revision", revision},
                     {"decision", decision},
                     {"reason", reason},
                     {"reviewed_at", kit::now_iso(clock_)},
                     {"reviewed_by", clean(actor, kActorLimit)},
                     {"assessment", std::move(assessment)}};

  // The lock spans loading, changing and writing, because the whole file is rewritten: two reviews
  // at once through this service would otherwise each save a document without the other's entry.
  std::lock_guard guard(mutex_);
  kit::Json document = load_locked();
  // A second review of the same revision replaces the first, so a later rejection withdraws an
  // approval that has not been used yet.
  document["reviews"][review_key(animal_id, revision)] = entry;
  detail::write_json_file(fs_, review_path_, document);
  return entry;
}

std::optional<kit::Json> EncyclopediaEditorialService::review_for(std::string_view animal_id,
                                                                  std::int64_t revision) {
  std::lock_guard guard(mutex_);
  const kit::Json document = load_locked();
  const kit::Json& found = member(document.at("reviews"), review_key(animal_id, revision));
  if (found.is_null()) return std::nullopt;
  return found;
}

kit::Json EncyclopediaEditorialService::publish(std::string_view animal_id, std::int64_t revision,
                                                std::string_view actor) {
  // review_for releases the mutex before the store is called, so the lock is not held during
  // publication. No review and a rejection lead to the same error.
  const std::optional<kit::Json> approval = review_for(animal_id, revision);
  if (!approval || detail::text_of(member(*approval, "decision")) != "approved") {
    throw kit::ValueError(
        "Vor der Veröffentlichung ist eine fachliche Freigabe dieser Revision erforderlich.");
  }
  // The revision goes along so that the store can compare it with the record's current one.
  return store_.publish(animal_id, actor, revision);
}

kit::Json EncyclopediaEditorialService::compare(std::string_view animal_id,
                                                std::int64_t from_revision,
                                                std::int64_t to_revision) {
  const std::vector<kit::Json> revisions = store_.history(animal_id);
  // The map points into `revisions`, which must stay alive and unchanged until the comparison is
  // done. If a revision number occurs twice, the first copy counts.
  std::unordered_map<std::int64_t, const kit::Json*> by_revision;
  for (const kit::Json& copy : revisions) {
    by_revision.emplace(
        detail::whole_number(member(copy, "revision"), 0, "Die Revision ist ungültig."), &copy);
  }
  const auto from = by_revision.find(from_revision);
  const auto to = by_revision.find(to_revision);
  if (from == by_revision.end() || to == by_revision.end()) {
    throw kit::ValueError("Mindestens eine Vergleichsrevision wurde nicht gefunden.");
  }
  std::set<std::string> keys;
  // Keys of both copies are gathered, so a field that was added or removed between them also shows
  // up. The set makes the order of the changes alphabetical.
  for (const kit::Json* copy : {from->second, to->second}) {
    for (const auto& [key, value] : copy->items()) keys.insert(key);
  }
  // These fields are left out of the result even when they differ.
  static const std::set<std::string> kSkipped = {"change", "checksum", "updated_at", "updated_by"};
  kit::Json changes = kit::Json::array();
  for (const std::string& key : keys) {
    if (kSkipped.contains(key)) continue;
    const kit::Json& before = member(*from->second, key);
    const kit::Json& after = member(*to->second, key);
    // A nested value such as "animal" is reported whole, even if a single name inside it changed.
    if (!detail::deep_equal(before, after)) {
      changes.push_back({{"field", key}, {"before", before}, {"after", after}});
    }
  }
  return kit::Json{{"animal_id", std::string(animal_id)},
                   {"from_revision", from_revision},
                   {"to_revision", to_revision},
                   {"changes", std::move(changes)}};
}

kit::Json EncyclopediaEditorialService::restore(std::string_view animal_id, std::int64_t revision,
                                                std::int64_t base_revision,
                                                std::string_view actor) {
  const std::vector<kit::Json> revisions = store_.history(animal_id);
  const kit::Json* old = nullptr;
  for (const kit::Json& copy : revisions) {
    if (detail::whole_number(member(copy, "revision"), 0, "Die Revision ist ungültig.") ==
        revision) {
      old = &copy;
      break;
    }
  }
  if (old == nullptr) {
    throw kit::ValueError("Die wiederherzustellende Revision wurde nicht gefunden.");
  }
  const std::optional<kit::Json> current = store_.get(animal_id, "admin");
  if (!current) throw kit::ValueError("Der Tierdatensatz wurde nicht gefunden.");
  // Restoring on top of a revision the caller has not seen would hide someone else's edit, so a
  // stale base is refused before anything is saved.
  if (detail::whole_number(member(*current, "revision"), 0, "Die Revision ist ungültig.") !=
      base_revision) {
    throw EncyclopediaConflictError("Der Datensatz wurde zwischenzeitlich geändert.");
  }
  const kit::Json& animal = member(*old, "animal");
  const kit::Json& gallery = member(*old, "gallery");
  // The id comes from the current record, the content from the old copy. Restoring 2 on base 5
  // therefore saves a draft on top of 5 and does not turn the history back. A missing animal or
  // gallery becomes an empty object or list.
  const kit::Json payload = {{"id", member(*current, "id")},
                             {"base_revision", base_revision},
                             {"animal", animal.is_null() ? kit::Json::object() : animal},
                             {"title_image", member(*old, "title_image")},
                             {"gallery", gallery.is_null() ? kit::Json::array() : gallery}};
  return store_.save_draft(payload, actor);
}

kit::Json EncyclopediaEditorialService::public_catalog() {
  std::vector<kit::Json> animals = store_.list("viewer");
  // Taken before the list is moved into the result below, since the moved-from vector no longer
  // tells the count.
  const std::size_t count = animals.size();
  return kit::Json{
      {"schema_version", "7.3"},
      {"generated_at", kit::now_iso(clock_)},
      {"animals", std::move(animals)},
      {"count", count},
      {"contract",
       "Studio, Discord und KavoDrell Orvane verwenden ausschließlich diese freigegebenen "
       "Revisionen."},
  };
}

}  // namespace kd::records::encyclopedia
