// The one-way import of the older encyclopedia data: the studio's per-species "animal.json" files
// (with images from the studio's media library) and the bot's flat species files. Nothing is ever
// overwritten: new species become records, equal ones are noted, differing ones are kept inside
// the existing record for editorial review. The report's content digests make every run
// idempotent.

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/encyclopedia/canonical_digest.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"
#include "records/encyclopedia/store_values.hpp"

namespace kd::records::encyclopedia {

namespace fs = std::filesystem;
using detail::member;
using detail::member_text;
using detail::text_of;
using detail::truthy;

namespace {

constexpr std::array<std::string_view, 4> kLegacyFolder = {"core", "encyclopedia", "storage",
                                                           "animals"};

// Compares whole path components, so "storage" matches "a/storage/b" but not "a/storage2/b".
bool has_part(const fs::path& path, std::string_view name) {
  return std::any_of(path.begin(), path.end(), [&](const fs::path& part) { return part == name; });
}

// Whether `folder` ends in core/encyclopedia/storage/animals.
bool is_legacy_folder(const fs::path& folder) {
  std::vector<fs::path> parts(folder.begin(), folder.end());
  while (!parts.empty() && parts.back().empty()) parts.pop_back();  // a trailing separator
  // Without this check, stepping four parts back from the end would leave the vector for a shorter
  // path.
  if (parts.size() < kLegacyFolder.size()) return false;
  return std::equal(kLegacyFolder.begin(), kLegacyFolder.end(),
                    parts.end() - static_cast<std::ptrdiff_t>(kLegacyFolder.size()),
                    [](std::string_view want, const fs::path& part) { return part == want; });
}

// The last component of a media library path; the studio's library was written on Windows too.
std::string last_component(const std::string& name) {
  // Both separators are searched on every platform, so "images\fox.jpg" and "images/fox.jpg" both
  // give "fox.jpg". A name without a separator is returned whole.
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The absolute path with links resolved: the key of a source in the report.
std::string source_key(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  // Resolving can fail, for instance when the file has just vanished; the source then still gets a
  // stable key without "." and ".." steps.
  if (ec) resolved = fs::absolute(path).lexically_normal();
  return resolved.string();
}

std::string first_non_empty(std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) {
    if (!text.empty()) return text;
  }
  return {};
}

// Serves as the report of a first run and as the list of keys that an older report must have
// filled in. "media" is absent here because add_media creates it on first use.
kit::Json empty_report() {
  return kit::Json{{"version", 1},
                   {"processed_inputs", kit::Json::object()},
                   {"imports", kit::Json::array()},
                   {"conflicts", kit::Json::array()}};
}

// What one scan of the import roots found.
struct Source {
  // The path as the scan met it; it supplies the folder or file name when the source has no id of
  // its own.
  fs::path path;
  // The resolved path, used for sorting, for dropping duplicates, for reading the file and as its
  // name in the report.
  std::string key;
  // Inbox sources are handled ahead of the other studio files.
  bool in_inbox = false;
};

// The two kinds stay apart because they have different shapes and because the studio files must be
// imported first.
struct Sources {
  std::vector<Source> rich;
  std::vector<Source> legacy;
  std::vector<fs::path> media_indexes;
};

// The bot's flat species file as an animal object.
kit::Json legacy_animal(const kit::Json& source, const std::string& id) {
  // Maps the flat fields to the nested layout. The one common name fills both "common" and
  // "german", the category becomes the class, and the fact goes into the profile as well as the
  // list of facts. The distribution falls back to the habitat text. The given id is used only when
  // the source has none.
  const kit::Json& common = member(source, "common_name");
  const kit::Json& fact = member(source, "fact");
  const kit::Json& distribution = member(source, "distribution");
  kit::Json animal = {
      {"schema_version", "2.0"},
      {"id", truthy(member(source, "id")) ? member(source, "id") : kit::Json(id)},
      {"names",
       {{"common", common},
        {"german", common},
        {"english", member(source, "english_name")},
        {"scientific", member(source, "scientific_name")}}},
      {"classification",
       {{"order", member(source, "order")},
        {"family", member(source, "family")},
        {"class_name", member(source, "category")}}},
      {"profile",
       {{"description", member(source, "description")},
        {"length", member(source, "size")},
        {"weight", member(source, "weight")},
        {"lifespan", member(source, "lifespan")},
        {"diet", member(source, "diet")},
        {"fact", fact}}},
      {"habitat",
       {{"distribution", truthy(distribution) ? distribution : member(source, "habitat")}}},
      {"conservation",
       {{"iucn", member(source, "iucn_status")},
        {"threats", member(source, "threats")},
        {"protection", member(source, "protection")}}},
      {"facts", truthy(fact) ? kit::Json::array({fact}) : kit::Json::array()},
      {"sources", member(source, "sources")},
  };
  return animal;
}

// The summary of the report: each source and asset id counts by its latest entry.
kit::Json summarize(const kit::Json& report) {
  std::unordered_map<std::string, std::string> latest_import;
  std::int64_t imports = 0;
  std::int64_t failed = 0;
  // Other results, such as "identical", count as neither imported nor failed.
  auto count_import = [&](const std::string& result, int step) {
    if (result == "imported") imports += step;
    if (result == "failed") failed += step;
  };
  for (const kit::Json& entry : report.at("imports")) {
    const std::string result = text_of(member(entry, "result"));
    const kit::Json& source = member(entry, "source");
    // An entry without a source text cannot be matched with later ones, so it counts by itself.
    if (!source.is_string()) {
      count_import(result, 1);
      continue;
    }
    // Later entries overwrite earlier ones: a source that failed in one run and was imported in
    // the next counts as one import and no failure.
    latest_import[source.get<std::string>()] = result;
  }
  for (const auto& [source, result] : latest_import) count_import(result, 1);

  std::unordered_map<std::string, std::string> latest_media;
  std::int64_t media_imports = 0;
  std::int64_t media_other = 0;
  auto count_media = [&](const std::string& result) {
    (result == "imported" ? media_imports : media_other) += 1;
  };
  if (const kit::Json& media = member(report, "media"); media.is_array()) {
    for (const kit::Json& entry : media) {
      const std::string result = text_of(member(entry, "result"));
      const kit::Json& asset = member(entry, "asset_id");
      if (asset.is_null()) {
        count_media(result);
        continue;
      }
      latest_media[text_of(asset)] = result;
    }
  }
  for (const auto& [asset, result] : latest_media) count_media(result);

  // "processed" counts paths, so two files with the same content count twice. "conflicts" is the
  // length of the whole list, not the latest state of each source.
  return kit::Json{{"processed", report.at("processed_inputs").size()},
                   {"imports", imports},
                   {"conflicts", report.at("conflicts").size()},
                   {"failed", failed},
                   {"media_imports", media_imports},
                   {"media_missing_or_failed", media_other}};
}

// The report's keys in their usual order, any others after them.
kit::Json ordered_report(const kit::Json& report) {
  static constexpr std::array<std::string_view, 7> kOrder = {
      "version", "processed_inputs", "imports", "conflicts", "media", "last_run_at", "summary"};
  kit::Json out = kit::Json::object();
  for (std::string_view key : kOrder) {
    if (const auto found = report.find(key); found != report.end()) {
      out[std::string(key)] = *found;
    }
  }
  // Keys unknown to this code are carried over, so rewriting the report does not lose them.
  for (const auto& [key, value] : report.items()) {
    if (!out.contains(key)) out[key] = value;
  }
  return out;
}

}  // namespace

// The working state of a single migrate call, built and used while the store's mutex is held.
// Entries go through add_import and add_media, which keep the position maps in step with the
// report's lists.
struct EncyclopediaStore::MigrationRun {
  struct Asset {
    kit::Json fields;
    // Kept with the fields because the image is searched for in the "media" folder beside this
    // index file.
    fs::path index_path;
  };

  kit::Json report;
  // The digests of all processed contents regardless of path, so a file that was moved or copied
  // is recognised.
  std::unordered_set<std::string> digests;
  std::unordered_map<std::string, Asset> assets;
  // Files by name below each media folder, walked once per run.
  std::map<fs::path, std::unordered_map<std::string, std::vector<fs::path>>> media_folders;

  // Where the latest entry of each source (in "imports") and of each asset id (in "media") lies.
  std::unordered_map<std::string, std::size_t> latest_import;
  std::unordered_map<std::string, std::size_t> latest_media;

  // Must run after the report's types are checked and before the first entry is added. Walking
  // forward leaves the last position of each key in the map. Positions stay valid while the lists
  // grow, which references would not.
  void index_latest() {
    const kit::Json& imports = report["imports"];
    for (std::size_t i = 0; i < imports.size(); ++i) {
      if (const kit::Json& source = member(imports[i], "source"); source.is_string()) {
        latest_import[source.get<std::string>()] = i;
      }
    }
    if (const kit::Json& media = member(report, "media"); media.is_array()) {
      for (std::size_t i = 0; i < media.size(); ++i) {
        if (const kit::Json& asset = member(media[i], "asset_id"); !asset.is_null()) {
          latest_media[text_of(asset)] = i;
        }
      }
    }
  }

  // Appends the entry unless it only repeats the latest one of its source: a source that fails
  // again with the same error, run after run, adds nothing.
  void add_import(kit::Json entry) {
    // The key is copied first, because the entry is moved away in the next call.
    const kit::Json key = member(entry, "source");
    append_unless_repeated(report["imports"], latest_import, key, std::move(entry));
  }

  // The same for media entries by asset id.
  void add_media(kit::Json entry) {
    if (!report.contains("media") || !report["media"].is_array()) {
      report["media"] = kit::Json::array();
    }
    const kit::Json key = member(entry, "asset_id");
    append_unless_repeated(report["media"], latest_media, key, std::move(entry));
  }

  static void append_unless_repeated(kit::Json& list,
                                     std::unordered_map<std::string, std::size_t>& latest,
                                     const kit::Json& key_value, kit::Json entry) {
    // Without a key there is nothing to compare with, so the entry is always added.
    if (key_value.is_null()) {
      list.push_back(std::move(entry));
      return;
    }
    const std::string key = text_of(key_value);
    // The whole entry must match, so the same source failing with a new error is added. Just the
    // latest entry is compared: error A, then B, then A again gives three entries.
    if (const auto found = latest.find(key);
        found != latest.end() && list[found->second] == entry) {
      return;
    }
    // The size before the append is the index the new entry will have, so this line must stay
    // ahead of push_back.
    latest[key] = list.size();
    list.push_back(std::move(entry));
  }

  // Returns all files of that name below the folder, or an empty list. The reference stays valid
  // for the run, since a folder's lists do not change after its first walk.
  const std::vector<fs::path>& files_named(const fs::path& folder, const std::string& name) {
    // The folder is entered before it is known to exist, so a missing one is also remembered and
    // not looked up again.
    auto [it, inserted] = media_folders.try_emplace(folder);
    if (inserted) {
      std::error_code ec;
      if (fs::is_directory(folder, ec)) {
        // An error while walking ends the walk without an exception; the files found until then
        // remain usable.
        for (fs::recursive_directory_iterator
                 walk(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && walk != end; walk.increment(ec)) {
          if (walk->is_regular_file(ec)) {
            it->second[walk->path().filename().string()].push_back(walk->path());
          }
        }
      }
    }
    // A lasting empty list, because the method returns a reference.
    static const std::vector<fs::path> kNone;
    const auto found = it->second.find(name);
    return found == it->second.end() ? kNone : found->second;
  }
};

namespace {
void collect_root(const fs::path& root, Sources& sources);
}  // namespace

// Scans the roots, puts the finds in a fixed order, loads the report, imports each source and
// writes the report if something changed. No roots and an empty list both mean the default roots.
// Failures of single sources land in the report; a damaged report throws before any import.
kit::Json EncyclopediaStore::migrate(const std::optional<std::vector<fs::path>>& roots) {
  const std::vector<fs::path>& scan = roots && !roots->empty() ? *roots : default_roots_;

  // The scan needs no lock: it only reads the import roots.
  Sources sources;
  for (const fs::path& root : scan) {
    collect_root(root, sources);
  }
  // Overlapping roots can find the same file twice. Sorting has to come first, since std::unique
  // drops neighbours only.
  auto by_key = [](std::vector<Source>& list) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const auto& a, const auto& b) { return a.key == b.key; }),
               list.end());
  };
  by_key(sources.rich);
  by_key(sources.legacy);
  // The first source of a new species becomes its record and a differing later one becomes a
  // conflict, so this order decides which wins. The stable form keeps the key order within both
  // groups.
  std::stable_partition(sources.rich.begin(), sources.rich.end(),
                        [](const Source& source) { return source.in_inbox; });
  // If two libraries know the same asset id, the first index read wins; sorting makes that choice
  // independent of the directory order.
  std::sort(sources.media_indexes.begin(), sources.media_indexes.end());

  // Held from reading the report to writing it, as the methods ending in "_locked" rely on it.
  std::lock_guard guard(mutex_);
  MigrationRun run;
  const fs::path report_path = root_ / "migration-report.json";
  std::optional<kit::Json> stored = detail::read_json_file(fs_, report_path);
  // The move empties the document but not the optional, so `stored` can still tell further down
  // whether a report file existed.
  run.report = stored ? std::move(*stored) : empty_report();
  if (!run.report.is_object()) throw std::runtime_error("Der Migrationsbericht ist beschädigt.");
  const kit::Json defaults = empty_report();
  for (const auto& [key, fallback] : defaults.items()) {
    if (!run.report.contains(key)) run.report[key] = fallback;
  }
  // Checked once here, because the code below indexes and appends without looking at the types
  // again.
  if (!run.report["processed_inputs"].is_object() || !run.report["imports"].is_array() ||
      !run.report["conflicts"].is_array() ||
      (run.report.contains("media") && !run.report["media"].is_array())) {
    throw std::runtime_error("Der Migrationsbericht ist beschädigt.");
  }
  for (const auto& [path, digest] : run.report["processed_inputs"].items()) {
    if (digest.is_string()) run.digests.insert(digest.get<std::string>());
  }
  run.index_latest();
  // What the file holds, to tell whether this run changed anything worth writing.
  const kit::Json before = run.report;

  for (const fs::path& index_path : sources.media_indexes) {
    std::optional<kit::Json> index;
    try {
      index = detail::read_json_file(fs_, index_path);
    } catch (const std::exception&) {
      continue;  // an unreadable library only costs its images
    }
    if (!index || !index->is_array()) continue;
    for (const kit::Json& asset : *index) {
      // Sources refer to images by id, so an entry without one could not be reached.
      if (!asset.is_object() || !truthy(member(asset, "id"))) continue;
      run.assets.try_emplace(text_of(asset.at("id")), MigrationRun::Asset{asset, index_path});
    }
  }

  // Studio files go before the bot's: for a species found in both, the studio's version becomes
  // the record and the bot's is compared with it.
  for (const Source& source : sources.rich) {
    migrate_source_locked(run, source.path, source.key, SourceKind::Studio);
  }
  for (const Source& source : sources.legacy) {
    migrate_source_locked(run, source.path, source.key, SourceKind::LegacyBot);
  }

  // Calculated before the comparison below, so both reports are compared with their summaries.
  run.report["summary"] = summarize(run.report);
  if (stored) {
    // A run that changed nothing leaves the report as it is, so every store instance's first call
    // does not rewrite it.
    kit::Json unchanged = run.report;
    // The old time is put back for the comparison, so the time of the run alone does not count as
    // a change.
    unchanged["last_run_at"] = member(before, "last_run_at");
    if (unchanged == before) return ordered_report(before);
  }
  run.report["last_run_at"] = kit::now_iso(clock_);
  kit::Json report = ordered_report(run.report);
  detail::write_json_file(fs_, report_path, report);
  return report;
}

// Handles one source from file to report. Standard exceptions are caught here and become a
// "failed" entry, so one broken file does not stop the rest.
void EncyclopediaStore::migrate_source_locked(MigrationRun& run, const fs::path& path,
                                              const std::string& key, SourceKind kind) {
  try {
    const std::string text = kit::read_text_file_or_throw(fs_, key);
    kit::Json source;
    try {
      source = kit::parse_json_or_throw(text);
    } catch (const kit::Json::parse_error& error) {
      throw kit::ValueError(std::string("Kein gültiges JSON: ") + error.what());
    }
    if (!source.is_object()) throw kit::ValueError("Wurzelelement ist kein Objekt.");
    // Taken from the parsed content with sorted keys, so new indentation or another key order does
    // not make a file count as changed.
    const std::string digest = canonical_digest(source);
    // Known content gets its path noted but no import entry. An edited file has a new digest and
    // goes through the import again.
    if (run.digests.contains(digest)) {
      run.report["processed_inputs"][key] = digest;
      return;
    }
    // A species folder names the studio's species; a flat file is named after its id.
    std::string raw_id = truthy(member(source, "id")) ? text_of(source.at("id"))
                         : kind == SourceKind::Studio ? path.parent_path().filename().string()
                                                      : path.stem().string();
    const std::string animal_id = normalize_animal_id(raw_id);
    import_source_locked(run, key, kind, source, digest, animal_id);
    // Noted only after the import has returned. A source that failed has no digest for its content
    // and is therefore tried again in the next run.
    run.report["processed_inputs"][key] = digest;
    // Lets a second file with the same content be skipped later in this same run.
    run.digests.insert(digest);
  } catch (const std::exception& error) {
    run.add_import(kit::Json{{"source", key}, {"result", "failed"}, {"error", error.what()}});
  }
}

// Ends in one of three ways: a new record, an "identical" note that leaves the record alone, or a
// conflict kept inside the existing record. An exception reaches the caller, which reports the
// source as failed.
void EncyclopediaStore::import_source_locked(MigrationRun& run, const std::string& key,
                                             SourceKind kind, const kit::Json& source,
                                             const std::string& digest,
                                             const std::string& animal_id) {
  const std::string kind_text = kind == SourceKind::Studio ? "studio" : "legacy-bot";

  kit::Json title_image = nullptr;
  kit::Json gallery = kit::Json::array();
  if (kind == SourceKind::Studio) {
    const kit::Json& media = member(source, "media");
    if (media.is_object()) {
      // The images are fetched before it is known whether the species exists already; the
      // resulting title image and gallery are used for a new record only.
      const std::string hero = member_text(media, "hero_asset_id");
      if (!hero.empty()) {
        // A title image that cannot be fetched leaves the field null and does not stop the import
        // of the animal.
        if (std::optional<kit::Json> entry = import_asset_locked(run, hero, 0)) {
          title_image = std::move(*entry);
        }
      }
      const kit::Json& ids = member(media, "gallery_asset_ids");
      if (ids.is_array()) {
        std::int64_t position = 0;
        for (const kit::Json& id : ids) {
          const std::string asset_id = detail::trimmed_text(id);
          // A blank id is not a missing image, so it takes no position. With the ids a, b, c and b
          // not found, the gallery holds positions 0 and 2.
          if (asset_id.empty()) continue;
          // A skipped image leaves its gap, so editors see where one is missing.
          if (std::optional<kit::Json> entry = import_asset_locked(run, asset_id, position)) {
            gallery.push_back(std::move(*entry));
          }
          ++position;
        }
      }
    }
  }

  // Both kinds pass through the same normalisation, so the comparison with the stored animal below
  // sees the same layout whichever program wrote the source.
  const kit::Json animal = normalize_animal(
      kind == SourceKind::LegacyBot ? legacy_animal(source, animal_id) : source, animal_id);
  const std::optional<kit::Json> current = read_record_locked(animal_id);
  const std::string now = kit::now_iso(clock_);

  if (!current) {
    const std::string actor = "migration:" + kind_text;
    const bool legacy = kind == SourceKind::LegacyBot;
    kit::Json record = new_record(animal_id, animal, title_image, gallery, actor, now);
    // The source is kept as it was read, before normalisation, together with its digest, so fields
    // the animal layout has no place for are not lost.
    record["migration_originals"].push_back(kit::Json{
        {"source", key}, {"source_kind", kind_text}, {"checksum", digest}, {"payload", source}});
    if (legacy) {
      // The bot showed these species already, so they stay visible, without images.
      record["workflow_status"] = "published";
      record["published_at"] = now;
      record["published_by"] = actor;
      // The published view is a separate copy inside the record, built from the same animal and
      // marked as revision 1.
      kit::Json frozen = {{"revision", 1},          {"animal", animal},
                          {"title_image", nullptr}, {"gallery", kit::Json::array()},
                          {"published_at", now},    {"published_by", actor}};
      // Calculated while the object has no checksum yet. Anyone checking it must take the
      // "checksum" key out first.
      frozen["checksum"] = canonical_digest(frozen);
      record["published"] = std::move(frozen);
    }
    // Saved before the entry is added: if saving throws, the report says "failed" and not
    // "imported".
    save_record_locked(std::move(record));
    run.add_import(kit::Json{{"source", key},
                             {"source_kind", kind_text},
                             {"animal_id", animal_id},
                             {"revision", 1},
                             {"checksum", digest},
                             {"result", "imported"}});
    return;
  }

  // Comparing digests instead of the objects keeps a different key order from counting as a
  // difference.
  if (canonical_digest(member(*current, "animal")) == canonical_digest(animal)) {
    run.add_import(kit::Json{{"source", key},
                             {"source_kind", kind_text},
                             {"animal_id", animal_id},
                             {"checksum", digest},
                             {"result", "identical"}});
    return;
  }

  const kit::Json conflict = {{"source", key},          {"source_kind", kind_text},
                              {"animal_id", animal_id}, {"checksum", digest},
                              {"payload", source},      {"result", "preserved-for-review"}};
  // The source's values are not merged into the record's animal. This step adds the conflict with
  // its full payload and nothing else from the source.
  kit::Json record = advance(*current, "migration", "migration-conflict", std::nullopt, now);
  if (!record.contains("migration_conflicts") || !record["migration_conflicts"].is_array()) {
    record["migration_conflicts"] = kit::Json::array();
  }
  record["migration_conflicts"].push_back(conflict);
  save_record_locked(std::move(record));
  // Follows the save, so a conflict is listed in the report only once the record holds it.
  run.report["conflicts"].push_back(conflict);
}

// Finds the image file of an asset, stores it and returns the entry for a title image or gallery.
// Whatever goes wrong is noted in the report's media list and gives no value, so the animal is
// imported without that image. The position is passed through unchanged.
std::optional<kit::Json> EncyclopediaStore::import_asset_locked(MigrationRun& run,
                                                                const std::string& asset_id,
                                                                std::int64_t position) {
  const auto found = run.assets.find(asset_id);
  if (found == run.assets.end()) {
    run.add_media(kit::Json{{"asset_id", asset_id}, {"result", "missing-index-entry"}});
    return std::nullopt;
  }
  const kit::Json& asset = found->second.fields;
  const fs::path media_folder = found->second.index_path.parent_path() / "media";

  std::optional<fs::path> file;
  // The name from the path is tried first. If it is empty, not found or found more than once, the
  // plain filename gets its turn.
  for (const std::string& name : {last_component(text_of(member(asset, "path"))),
                                  last_component(text_of(member(asset, "filename")))}) {
    if (name.empty()) continue;
    // A name found twice could be either image; neither is taken.
    const std::vector<fs::path>& matches = run.files_named(media_folder, name);
    if (matches.size() == 1) {
      file = matches.front();
      break;
    }
  }
  if (!file) {
    run.add_media(kit::Json{{"asset_id", asset_id},
                            {"filename", text_of(member(asset, "filename"))},
                            {"result", "missing-file"}});
    return std::nullopt;
  }

  media::StoredMedia stored;
  // Covers reading and storing alike: an unreadable file or one the media store refuses costs this
  // image only.
  try {
    const std::string content = kit::read_text_file_or_throw(fs_, *file);
    // The name from the library is preferred, as the file on disk may be called something else.
    const std::string name =
        first_non_empty({member_text(asset, "filename"), file->filename().string()});
    stored = media_store_->save(name, content, kEncyclopediaPurpose);
  } catch (const std::exception& error) {
    run.add_media(kit::Json{{"asset_id", asset_id},
                            {"filename", file->string()},
                            {"result", "failed"},
                            {"error", error.what()}});
    return std::nullopt;
  }

  kit::Json entry = {
      {"media_id", stored.id},
      {"reference", stored.reference()},
      {"filename", stored.filename},
      {"source", first_non_empty({member_text(asset, "source"), member_text(asset, "copyright")})},
      {"author", member_text(asset, "author")},
      {"license", member_text(asset, "license")},
      {"alt_text", first_non_empty({member_text(asset, "description"),
                                    member_text(asset, "display_name"), stored.filename})},
      {"content_type", stored.content_type},
      {"size", stored.size},
      {"checksum", stored.sha256},
      {"position", position},
  };
  run.add_media(kit::Json{{"asset_id", asset_id},
                          {"media_id", stored.id},
                          {"checksum", stored.sha256},
                          {"result", "imported"}});
  return entry;
}

namespace {

// Adds what one root offers to the lists. A root that does not exist is passed over, a single file
// counts if it is called "animal.json", and a folder is walked to the bottom. Directory errors end
// the walk in question without an exception.
void collect_root(const fs::path& root, Sources& sources) {
  std::vector<Source>& rich = sources.rich;
  std::vector<Source>& legacy = sources.legacy;
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_regular_file(status)) {
    if (root.filename() == "animal.json") {
      rich.push_back(Source{root, source_key(root), has_part(root, "migration-inbox")});
    }
    return;
  }
  if (!fs::is_directory(status)) return;

  fs::path base = root;
  // A root written with a trailing separator has an empty filename; "storage/animals/" becomes
  // "storage/animals", so the name test below works.
  if (!base.has_filename()) base = base.parent_path();
  // The root itself is a flat species folder if it is called "animals" and lies anywhere below a
  // "storage" folder.
  const bool flat_folder = has_part(base.parent_path(), "storage") && base.filename() == "animals";
  if (flat_folder) {
    // Looks at the folder's direct children only; the full walk below covers the subfolders.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".json" && it->is_regular_file(ec)) {
        legacy.push_back(Source{it->path(), source_key(it->path()), false});
      }
    }
  }
  for (fs::recursive_directory_iterator
           walk(base, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && walk != end; walk.increment(ec)) {
    if (!walk->is_regular_file(ec)) continue;
    const fs::path& path = walk->path();
    const fs::path filename = path.filename();
    // Only the folders below the root count: the store's own records and revision copies are no
    // sources, wherever the root itself lies.
    const fs::path folders = path.lexically_relative(base).parent_path();
    // With the root "data", the file "data/records/fox/animal.json" is skipped. With the root
    // "records/old", the file "records/old/fox/animal.json" is taken, because "records" is not
    // below the root.
    if (filename == "animal.json" && !has_part(folders, "records") &&
        !has_part(folders, "history")) {
      // The inbox test uses the full path, so it also applies when the root lies inside the inbox.
      rich.push_back(Source{path, source_key(path), has_part(path, "migration-inbox")});
    }
    if (filename == "media.json") sources.media_indexes.push_back(path);
    // This finds flat folders deeper below the root. If the root is one itself, its files were
    // listed above and must not be added again.
    if (!flat_folder && path.extension() == ".json" && is_legacy_folder(path.parent_path())) {
      legacy.push_back(Source{path, source_key(path), false});
    }
  }
}

}  // namespace

}  // namespace kd::records::encyclopedia
