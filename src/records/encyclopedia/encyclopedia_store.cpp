/*
 * Stores animal records as JSON files below a root directory and moves them through a draft,
 * review, published or rejected workflow. The public operations first make sure the import has
 * run, then normalise the id and work on the files for it. Changes go through save_draft or act,
 * which take mutex_, read the current record, compare the caller's base revision, build the next
 * revision and write it both as the current record and as a numbered history copy. Publishing
 * freezes a copy of the content inside the record; editors read the whole record, other roles only
 * that copy. Removal moves the files to a trash folder and leaves a tombstone there.
 */
#include "records/encyclopedia/encyclopedia_store.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <tuple>
#include <utility>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/encyclopedia/animal_loader.hpp"
#include "records/encyclopedia/canonical_digest.hpp"
#include "records/encyclopedia/program_files.hpp"
#include "records/encyclopedia/store_values.hpp"
#include "records/media/control_data.hpp"

namespace kd::records::encyclopedia {

namespace fs = std::filesystem;
using detail::member;
using detail::member_text;

namespace {

constexpr const char* kBadId =
    "Die Tier-ID darf nur Kleinbuchstaben, Zahlen, Bindestriche und Unterstriche enthalten.";
constexpr const char* kNotFound = "Der Tierdatensatz wurde nicht gefunden.";
constexpr const char* kMediaNotFound = "Das Enzyklopädie-Medium wurde nicht gefunden.";
constexpr const char* kBadRevision = "Die Basisrevision ist ungültig.";

// Ids end up as file and folder names, so dots, slashes and non-ASCII bytes are refused, and an id
// cannot start with a hyphen or underscore.
bool id_char(char c, bool first) {
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  return alnum || (!first && (c == '_' || c == '-'));
}

// Pads to eight digits so that sorting by name equals sorting by number, which history relies on:
// revision 12 gives 00000012.json. The match holds up to 99999999.
std::string revision_file_name(std::int64_t revision) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08lld.json", static_cast<long long>(revision));
  return buffer;
}

// Every source as a source object in the order the store writes its keys; entries without title
// and url are dropped.
kit::Json normalize_sources(const kit::Json& sources) {
  kit::Json result = kit::Json::array();
  if (!sources.is_array()) return result;
  for (const kit::Json& element : sources) {
    kit::Json source;
    if (element.is_string()) {
      // A bare string is taken as the title of an unverified source, with the other fields present
      // but empty so that all entries share one shape.
      source = {{"title", std::string(kit::strip(element.get_ref<const std::string&>()))},
                {"url", ""},
                {"publisher", ""},
                {"published_at", ""},
                {"verified", false},
                {"verified_by", ""},
                {"verified_at", ""}};
    } else if (element.is_object()) {
      source = {{"title", member_text(element, "title")},
                {"url", member_text(element, "url")},
                {"publisher", member_text(element, "publisher")},
                {"published_at", member_text(element, "published_at")},
                {"verified", detail::truthy(member(element, "verified"))},
                {"verified_by", member_text(element, "verified_by")},
                {"verified_at", member_text(element, "verified_at")}};
    } else {
      // Numbers, nulls and nested arrays are skipped without an error.
      continue;
    }
    // Only an entry lacking both is dropped: a url without a title is kept, while a publisher
    // alone is not enough.
    if (source["title"].get_ref<const std::string&>().empty() &&
        source["url"].get_ref<const std::string&>().empty()) {
      continue;
    }
    result.push_back(std::move(source));
  }
  return result;
}

std::int64_t revision_of(const kit::Json& record) {
  return detail::whole_number(member(record, "revision"), 0, kBadRevision);
}

}  // namespace

// Turns user input into the stored id or throws ValueError: "Red Panda 2" becomes "red_panda_2".
// Stripping comes first, because an outer space turned into a leading underscore would fail the
// check below.
std::string normalize_animal_id(std::string_view raw) {
  std::string id(kit::strip(raw));
  for (char& c : id) {
    // Only ASCII letters are lowered, independent of the locale. Bytes of an umlaut pass through
    // unchanged and are then refused by id_char.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '_';
  }
  // The limit of 80 counts bytes after stripping.
  if (id.empty() || id.size() > 80) throw kit::ValueError(kBadId);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (!id_char(id[i], i == 0)) throw kit::ValueError(kBadId);
  }
  return id;
}

// The match is exact and case-sensitive. get and list use it to choose between the full record and
// the published view.
bool is_editor_role(std::string_view role) {
  return std::find(EDITOR_ROLES.begin(), EDITOR_ROLES.end(), role) != EDITOR_ROLES.end();
}

// Reads the content from the frozen "published" object, not from the live fields. If revision 3
// was published and the draft now stands at 5, this still returns the content and number of 3.
// Gives nullopt for a record that was never published.
std::optional<kit::Json> published_view(const kit::Json& record) {
  const kit::Json& published = member(record, "published");
  if (!published.is_object()) return std::nullopt;
  const kit::Json& schema = member(record, "schema_version");
  const kit::Json& gallery = member(published, "gallery");
  // The status is a fixed value because the record itself may be back in draft or review. The
  // checksum is the one act computed over the frozen object, so it does not cover this view's
  // extra keys.
  return kit::Json{{"schema_version", schema.is_null() ? kit::Json("2.0") : schema},
                   {"id", member(record, "id")},
                   {"revision", member(published, "revision")},
                   {"workflow_status", "published"},
                   {"animal", member(published, "animal")},
                   {"title_image", member(published, "title_image")},
                   {"gallery", gallery.is_null() ? kit::Json::array() : gallery},
                   {"published_at", member(published, "published_at")},
                   {"published_by", member(published, "published_by")},
                   {"checksum", member(published, "checksum")}};
}

// Members initialise in declaration order, so root_ must stay declared ahead of default_roots_:
// the default import roots are computed from the member, as the parameter has been moved from by
// then.
EncyclopediaStore::EncyclopediaStore(fs::path root, std::shared_ptr<media::MediaStore> media_store,
                                     const kit::Clock& clock, kit::FileSystem& file_system,
                                     std::optional<std::vector<fs::path>> import_roots)
    : root_(std::move(root)),
      media_store_(std::move(media_store)),
      clock_(clock),
      fs_(file_system),
      default_roots_(import_roots ? std::move(*import_roots) : default_import_roots(root_)) {
  // Refusing null here lets normalize_media_entry use the pointer without a check.
  if (!media_store_) throw std::invalid_argument("EncyclopediaStore needs a media store");
}

// Holds import_mutex_ for the whole migration, so concurrent first callers wait for it to finish.
// The flag is set only after migrate returns; if it throws, the next call tries again. Callers run
// this before they lock mutex_, so the two locks are not nested from their side.
void EncyclopediaStore::ensure_migrated() {
  std::lock_guard guard(import_mutex_);
  if (imported_) return;
  migrate(std::nullopt);
  imported_ = true;
}

// Expects an id that went through normalize_animal_id, since it is joined into the path unchecked.
fs::path EncyclopediaStore::record_path(const std::string& id) const {
  return root_ / "records" / (id + ".json");
}

fs::path EncyclopediaStore::history_dir(const std::string& id) const {
  return root_ / "history" / id;
}

// The caller must hold mutex_. Callers take nullopt to mean that the animal does not exist; a file
// whose JSON is not an object throws instead, so damage is not mistaken for absence.
std::optional<kit::Json> EncyclopediaStore::read_record_locked(const std::string& id) const {
  std::optional<kit::Json> record = detail::read_json_file(fs_, record_path(id));
  if (record && !record->is_object()) {
    throw std::runtime_error("Der Tierdatensatz " + id + " ist beschädigt.");
  }
  return record;
}

// The caller must hold mutex_. The old checksum is erased so that the digest does not cover it,
// and the right side of the assignment is evaluated before the new key is inserted. To verify a
// record, remove "checksum" before computing the digest again.
kit::Json EncyclopediaStore::save_record_locked(kit::Json record) const {
  record.erase("checksum");
  record["checksum"] = canonical_digest(record);
  const std::string id = record.at("id").get<std::string>();
  detail::write_json_file(fs_, record_path(id), record);
  // Revision 7 is also kept as 00000007.json in the animal's history folder. That copy is
  // identical to the current record, checksum included.
  detail::write_json_file(fs_, history_dir(id) / revision_file_name(revision_of(record)), record);
  return record;
}

// Creates the keys of later workflow steps as null from the start. As "published" is null,
// published_view yields nothing until the first publish, and the next save has to name base
// revision 1.
kit::Json EncyclopediaStore::new_record(const std::string& id, const kit::Json& animal,
                                        const kit::Json& title_image, const kit::Json& gallery,
                                        std::string_view actor, const std::string& timestamp) {
  return {{"schema_version", "2.0"},
          {"id", id},
          {"revision", 1},
          {"workflow_status", "draft"},
          {"animal", animal},
          {"title_image", title_image},
          {"gallery", gallery},
          {"published", nullptr},
          {"created_at", timestamp},
          {"created_by", actor},
          {"updated_at", timestamp},
          {"updated_by", actor},
          {"submitted_at", nullptr},
          {"submitted_by", nullptr},
          {"published_at", nullptr},
          {"published_by", nullptr},
          {"migration_conflicts", kit::Json::array()},
          {"migration_originals", kit::Json::array()},
          {"change", {{"action", "create"}, {"actor", actor}, {"timestamp", timestamp}}}};
}

// Builds the successor as a copy, so fields not set here, above all "published", carry over.
// "change" is replaced as a whole, which drops a reject reason left by the previous revision.
// Without a status the current one stays; an unknown status throws before anything is copied.
kit::Json EncyclopediaStore::advance(const kit::Json& record, std::string_view actor,
                                     std::string_view action,
                                     std::optional<std::string_view> status,
                                     const std::string& timestamp) const {
  if (status &&
      std::find(WORKFLOW_STATES.begin(), WORKFLOW_STATES.end(), *status) == WORKFLOW_STATES.end()) {
    throw kit::ValueError("Unbekannter Veröffentlichungsstatus.");
  }
  kit::Json next = record;
  next["revision"] = revision_of(record) + 1;
  next["updated_at"] = timestamp;
  next["updated_by"] = actor;
  next["change"] = {{"action", action}, {"actor", actor}, {"timestamp", timestamp}};
  if (status) next["workflow_status"] = *status;
  return next;
}

// Sends the input through AnimalLoader and back, so the stored form is the one the loader writes
// rather than the one the caller sent. The normalised id replaces whatever id the data carried,
// and sources are made uniform before the loader sees them.
kit::Json EncyclopediaStore::normalize_animal(const kit::Json& animal,
                                              const std::string& id) const {
  if (!animal.is_object()) throw kit::ValueError("Die Tierdaten müssen ein Objekt sein.");
  kit::Json copy = animal;
  copy["id"] = id;
  copy["sources"] = normalize_sources(member(animal, "sources"));
  AnimalData data = AnimalLoader::from_dict(copy, id);
  data.id = id;
  return AnimalLoader::to_dict(data);
}

// Looks for the media id in "media_id", then "id", then "reference". Filename, type, size and
// checksum are taken from the media store; only the credits, the alt text and the position come
// from the entry.
kit::Json EncyclopediaStore::normalize_media_entry(const kit::Json& entry,
                                                   std::int64_t fallback_position) const {
  if (!entry.is_object()) throw kit::ValueError(kMediaNotFound);
  std::string media_id;
  if (detail::truthy(member(entry, "media_id"))) {
    media_id = member_text(entry, "media_id");
  } else if (detail::truthy(member(entry, "id"))) {
    media_id = member_text(entry, "id");
  } else {
    std::string reference = member_text(entry, "reference");
    // The prefix is optional, so a reference holding just the id also resolves.
    if (reference.starts_with(media::kReferencePrefix)) {
      reference.erase(0, media::kReferencePrefix.size());
    }
    media_id = std::string(kit::strip(reference));
  }
  const std::optional<media::StoredMedia> stored =
      media_id.empty() ? std::nullopt : media_store_->get(media_id);
  // Media stored for another purpose gets the same error as media that does not exist.
  if (!stored || stored->purpose != kEncyclopediaPurpose) throw kit::ValueError(kMediaNotFound);
  const kit::Json& position = member(entry, "position");
  return kit::Json{
      {"media_id", stored->id},
      {"reference", stored->reference()},
      {"filename", stored->filename},
      {"source", member_text(entry, "source")},
      {"author", member_text(entry, "author")},
      {"license", member_text(entry, "license")},
      {"alt_text", member_text(entry, "alt_text")},
      {"content_type", stored->content_type},
      {"size", stored->size},
      {"checksum", stored->sha256},
      {"position",
       detail::whole_number(position, fallback_position, "Die Bildposition ist ungültig.")},
  };
}

// Creates the animal or replaces its draft content. Input is normalised before the lock is taken,
// so bad data throws without touching the files and the media lookups do not hold up other
// callers.
kit::Json EncyclopediaStore::save_draft(const kit::Json& payload, std::string_view actor,
                                        std::optional<std::string_view> animal_id) {
  ensure_migrated();
  // An id passed as an argument wins over the one in the payload.
  const std::string id = normalize_animal_id(animal_id ? std::string(*animal_id)
                                                       : detail::text_of(member(payload, "id")));
  const std::int64_t base_revision =
      detail::whole_number(member(payload, "base_revision"), 0, kBadRevision);
  // The payload may wrap the animal under "animal" or be the animal itself.
  const bool has_animal = payload.is_object() && payload.contains("animal");
  const kit::Json animal = normalize_animal(has_animal ? payload.at("animal") : payload, id);

  // Images are replaced, not merged: a payload without a title image or gallery clears those
  // stored before. An empty title object counts as no image.
  kit::Json title_image = nullptr;
  const kit::Json& given_title = member(payload, "title_image");
  if (given_title.is_object() && !given_title.empty()) {
    title_image = normalize_media_entry(given_title, 0);
  }
  kit::Json gallery = kit::Json::array();
  const kit::Json& given_gallery = member(payload, "gallery");
  if (given_gallery.is_array()) {
    std::int64_t place = 0;
    for (const kit::Json& entry : given_gallery) {
      gallery.push_back(normalize_media_entry(entry, place++));
    }
  }
  std::int64_t position = 0;
  // Array order decides the final positions: entries sent with positions 5 and 2 are stored as 0
  // and 1.
  for (kit::Json& entry : gallery) entry["position"] = position++;

  // The read, the revision check and the write must share one lock; otherwise two savers with the
  // same base could both pass the check and one would overwrite the other.
  std::lock_guard guard(mutex_);
  const std::optional<kit::Json> current = read_record_locked(id);
  const std::string now = kit::now_iso(clock_);
  kit::Json record;
  if (!current) {
    // With no record on disk, 0 and 1 both count as a new animal. A base of 4, say, means the
    // caller edited a record that is no longer there, so it is not silently created again.
    if (base_revision != 0 && base_revision != 1) {
      throw EncyclopediaConflictError("Das Tier wurde zwischenzeitlich angelegt.");
    }
    record = new_record(id, animal, title_image, gallery, actor, now);
  } else {
    // A caller who loaded revision 3 while 4 is stored is turned away and has to reload.
    if (base_revision != revision_of(*current)) {
      throw EncyclopediaConflictError(
          "Der Datensatz wurde zwischenzeitlich geändert. Bitte neu laden und die Änderungen "
          "erneut prüfen.");
    }
    // Editing puts the record back to draft whatever its status was, while the published copy
    // stays visible to other roles.
    record = advance(*current, actor, "save-draft", "draft", now);
    record["animal"] = animal;
    record["title_image"] = title_image;
    record["gallery"] = gallery;
  }
  return save_record_locked(std::move(record));
}

// Shared body of submit, publish and reject. Unlike in save_draft the base revision is optional,
// and leaving it out skips the conflict check.
kit::Json EncyclopediaStore::act(std::string_view animal_id, std::string_view actor,
                                 std::optional<std::int64_t> base_revision, std::string_view action,
                                 std::string_view reason) {
  ensure_migrated();
  const std::string id = normalize_animal_id(animal_id);
  std::lock_guard guard(mutex_);
  const std::optional<kit::Json> current = read_record_locked(id);
  if (!current) throw kit::ValueError(kNotFound);
  // Checked before the revision, so a stale request for a record without a title image reports the
  // missing image.
  if (action == "publish") {
    const kit::Json& title = member(*current, "title_image");
    if (!detail::truthy(title)) {
      throw kit::ValueError("Vor der Veröffentlichung muss genau ein Titelbild hinterlegt werden.");
    }
  }
  if (base_revision && *base_revision != revision_of(*current)) {
    throw EncyclopediaConflictError("Der Datensatz wurde zwischenzeitlich geändert.");
  }
  const std::string now = kit::now_iso(clock_);
  // Whatever is not submit or publish counts as a rejection, so a further action needs its own
  // case here and in the branches below.
  std::string_view status = action == "submit"    ? "review"
                            : action == "publish" ? "published"
                                                  : "rejected";
  kit::Json record = advance(*current, actor, action, status, now);
  if (action == "submit") {
    record["submitted_at"] = now;
    record["submitted_by"] = actor;
  } else if (action == "publish") {
    record["published_at"] = now;
    record["published_by"] = actor;
    // Built after advance, so it carries the new number: publishing a record at revision 4 freezes
    // it as 5.
    kit::Json frozen = {{"revision", record["revision"]},
                        {"animal", member(record, "animal")},
                        {"title_image", member(record, "title_image")},
                        {"gallery", member(record, "gallery")},
                        {"published_at", now},
                        {"published_by", actor}};
    // This digest covers the frozen content alone. The record's own checksum, added on saving,
    // covers this object as well.
    frozen["checksum"] = canonical_digest(frozen);
    record["published"] = std::move(frozen);
  } else {
    // Must follow advance, which replaces "change". The next revision drops the reason from the
    // current record, but the history copy keeps it.
    record["change"]["reason"] = std::string(kit::strip(reason));
  }
  return save_record_locked(std::move(record));
}

kit::Json EncyclopediaStore::submit(std::string_view animal_id, std::string_view actor,
                                    std::optional<std::int64_t> base_revision) {
  return act(animal_id, actor, base_revision, "submit", {});
}

kit::Json EncyclopediaStore::publish(std::string_view animal_id, std::string_view actor,
                                     std::optional<std::int64_t> base_revision) {
  return act(animal_id, actor, base_revision, "publish", {});
}

kit::Json EncyclopediaStore::reject(std::string_view animal_id, std::string_view actor,
                                    std::optional<std::int64_t> base_revision,
                                    std::string_view reason) {
  return act(animal_id, actor, base_revision, "reject", reason);
}

// For a non-editor, nullopt can mean either a missing animal or one never published. A malformed
// id throws instead.
std::optional<kit::Json> EncyclopediaStore::get(std::string_view animal_id, std::string_view role) {
  ensure_migrated();
  const std::string id = normalize_animal_id(animal_id);
  std::lock_guard guard(mutex_);
  std::optional<kit::Json> record = read_record_locked(id);
  if (!record) return std::nullopt;
  if (is_editor_role(role)) return record;
  return published_view(*record);
}

std::vector<kit::Json> EncyclopediaStore::list(std::string_view role) {
  ensure_migrated();
  const bool editor = is_editor_role(role);
  std::vector<kit::Json> result;
  {
    std::lock_guard guard(mutex_);
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::path folder = root_ / "records";
    // Before the first save the folder may not exist, which gives an empty list rather than an
    // error.
    if (fs::is_directory(folder, ec)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".json" && entry.is_regular_file()) {
          files.push_back(entry.path());
        }
      }
    }
    // Directory iteration has no defined order, so sorting makes the reading order repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::optional<kit::Json> record = detail::read_json_file(fs_, file);
      if (!record) continue;  // removed between the listing and the read
      if (!record->is_object()) {
        // One damaged record fails the whole listing instead of being left out.
        throw std::runtime_error("Der Tierdatensatz " + file.stem().string() + " ist beschädigt.");
      }
      if (editor) {
        result.push_back(std::move(*record));
      } else if (std::optional<kit::Json> view = published_view(*record)) {
        result.push_back(std::move(*view));
      }
    }
  }
  // Holds the case-folded name so it is computed once per record, not in each comparison. The
  // pointer refers into result, which must not grow or shrink until the entries have been moved
  // out.
  struct Keyed {
    std::string name;
    std::string id;
    kit::Json* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(result.size());
  for (kit::Json& entry : result) {
    keyed.push_back(
        {kit::casefold(detail::text_of(member(member(member(entry, "animal"), "names"), "german"))),
         detail::text_of(member(entry, "id")), &entry});
  }
  // Animals with the same German name are ordered by id.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  std::vector<kit::Json> sorted;
  sorted.reserve(keyed.size());
  for (Keyed& key : keyed) sorted.push_back(std::move(*key.entry));
  return sorted;
}

// Returns revisions newest first, 00000010 ahead of 00000009. An animal without a history folder
// gives an empty list, not an error, and this includes a removed one, as its folder has moved to
// the trash.
std::vector<kit::Json> EncyclopediaStore::history(std::string_view animal_id) {
  ensure_migrated();
  const std::string id = normalize_animal_id(animal_id);
  std::vector<kit::Json> result;
  const fs::path folder = history_dir(id);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return result;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".json" && entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end(), std::greater<>());
  for (const fs::path& file : files) {
    if (std::optional<kit::Json> revision = detail::read_json_file(fs_, file)) {
      result.push_back(std::move(*revision));
    }
  }
  return result;
}

// Moves the record and its history into a trash folder of their own, so the content survives and
// the id becomes free for a new animal.
kit::Json EncyclopediaStore::remove(std::string_view animal_id, std::string_view actor) {
  ensure_migrated();
  const std::string id = normalize_animal_id(animal_id);
  std::lock_guard guard(mutex_);
  const std::optional<kit::Json> record = read_record_locked(id);
  if (!record) throw kit::ValueError(kNotFound);
  // One reading of the clock serves both the folder name and "deleted_at", so the two agree.
  const kit::TimePoint instant = clock_.now();
  const std::string folder_name = id + "-" + kit::compact_utc(instant);
  const fs::path trash = root_ / "trash" / folder_name;
  fs_.create_directories(trash.parent_path());
  std::error_code ec;
  // An existing folder makes create_directory return false with no error set, hence the
  // substituted file_exists code. Stopping here keeps two removals from mixing their files in one
  // folder.
  if (!fs::create_directory(trash, ec)) {
    throw fs::filesystem_error("Der Papierkorbordner existiert bereits", trash,
                               ec ? ec : std::make_error_code(std::errc::file_exists));
  }
  // From here on get no longer finds the animal. The tombstone below uses the record read earlier,
  // so it does not need the moved file.
  fs_.rename(record_path(id), trash / "record.json");
  if (fs::is_directory(history_dir(id), ec)) fs_.rename(history_dir(id), trash / "history");
  const kit::Json& status = member(*record, "workflow_status");
  kit::Json tombstone = {
      {"schema_version", "2.0"},
      {"id", id},
      {"deleted_at", kit::iso_utc(instant)},
      {"deleted_by", actor},
      {"previous_revision", detail::whole_number(member(*record, "revision"), 0, kBadRevision)},
      {"previous_workflow_status", status},
      {"trash_path", folder_name},
  };
  // Written last, after both moves. Its "trash_path" is only the folder name, relative to the
  // trash directory.
  detail::write_json_file(fs_, trash / "tombstone.json", tombstone);
  return tombstone;
}

// Without a report file, returns an empty report with its lists and maps in place, so callers need
// no special case.
kit::Json EncyclopediaStore::migration_report() {
  ensure_migrated();
  std::lock_guard guard(mutex_);
  std::optional<kit::Json> report = detail::read_json_file(fs_, root_ / "migration-report.json");
  if (report) return std::move(*report);
  return kit::Json{{"version", 1},
                   {"processed_inputs", kit::Json::object()},
                   {"imports", kit::Json::array()},
                   {"conflicts", kit::Json::array()}};
}

// A null media store selects the default one, so the constructor's null check is not triggered by
// leaving it out.
std::unique_ptr<EncyclopediaStore> default_encyclopedia_store(
    std::shared_ptr<media::MediaStore> media_store) {
  if (!media_store) media_store = media::default_media_store();
  return std::make_unique<EncyclopediaStore>(media::control_data_root() / "encyclopedia",
                                             std::move(media_store));
}

}  // namespace kd::records::encyclopedia
