#pragma once

// The association's authoritative animal encyclopedia: one JSON file per species with a checksum,
// a full copy of every revision, a draft/review/publish workflow that freezes the published
// revision inside the record, a recoverable trash and a one-time import of older data.
//
// Files under the root R:
//   R/records/<id>.json                  the current record
//   R/history/<id>/<revision:08>.json    every saved revision
//   R/trash/<id>-<YYYYmmddTHHMMSSZ>/     record.json, history/ and tombstone.json of a deletion
//   R/migration-report.json              what the import has seen and done
//
// Editors (EDITOR_ROLES) see whole records; every other reader only the frozen published view.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/encyclopedia_errors.hpp"
#include "records/media/media_store.hpp"

namespace kd::records::encyclopedia {

inline constexpr std::array<std::string_view, 4> WORKFLOW_STATES = {"draft", "review", "rejected",
                                                                    "published"};
inline constexpr std::array<std::string_view, 3> EDITOR_ROLES = {"admin", "operator", "moderator"};
inline constexpr std::string_view ANIMAL_ID_PATTERN = "^[a-z0-9][a-z0-9_-]{0,79}$";
// The media store purpose of every encyclopedia image.
inline constexpr std::string_view kEncyclopediaPurpose = "encyclopedia";

// The id rule: trimmed, lower-cased, blanks as "_", then ANIMAL_ID_PATTERN. Throws ValueError.
// Applied before any file is touched, so no id can name a path outside the store.
std::string normalize_animal_id(std::string_view raw);

bool is_editor_role(std::string_view role);

// The frozen published revision as readers without an editor role get it; nullopt for a record
// that was never published.
std::optional<kit::Json> published_view(const kit::Json& record);

class EncyclopediaStore final {
 public:
  // Touches no file. `import_roots` replaces the program's default import roots (the seed
  // encyclopedia, the legacy files and the migration inbox beside `root`).
  EncyclopediaStore(std::filesystem::path root, std::shared_ptr<media::MediaStore> media_store,
                    const kit::Clock& clock = kit::system_clock(),
                    kit::FileSystem& file_system = kit::real_file_system(),
                    std::optional<std::vector<std::filesystem::path>> import_roots = std::nullopt);

  EncyclopediaStore(const EncyclopediaStore&) = delete;
  EncyclopediaStore& operator=(const EncyclopediaStore&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }
  media::MediaStore& media_store() const noexcept { return *media_store_; }
  std::shared_ptr<media::MediaStore> shared_media_store() const { return media_store_; }

  // Creates (base revision 0 or 1) or replaces the animal and images of a record (base revision
  // equal to the current one). The payload is {"id", "base_revision", "animal", "title_image",
  // "gallery"} or the animal itself; `animal_id` beats the payload's "id".
  kit::Json save_draft(const kit::Json& payload, std::string_view actor,
                       std::optional<std::string_view> animal_id = std::nullopt);

  // The workflow actions; each is taken from any status. Without a base revision there is no
  // staleness test.
  kit::Json submit(std::string_view animal_id, std::string_view actor,
                   std::optional<std::int64_t> base_revision = std::nullopt);
  kit::Json publish(std::string_view animal_id, std::string_view actor,
                    std::optional<std::int64_t> base_revision = std::nullopt);
  kit::Json reject(std::string_view animal_id, std::string_view actor,
                   std::optional<std::int64_t> base_revision = std::nullopt,
                   std::string_view reason = {});

  // The whole record for an editor role, else its published view; nullopt for none.
  std::optional<kit::Json> get(std::string_view animal_id, std::string_view role = "viewer");
  // Sorted by German name (case-folded), then id; readers see only published views.
  std::vector<kit::Json> list(std::string_view role = "viewer");
  // Every saved revision of a record, newest first.
  std::vector<kit::Json> history(std::string_view animal_id);
  // Moves the record and its history into the trash; answers the tombstone.
  kit::Json remove(std::string_view animal_id, std::string_view actor);

  kit::Json migration_report();
  // Imports the older encyclopedia data below `roots` (the default roots when absent or empty)
  // and answers the report as written.
  kit::Json migrate(const std::optional<std::vector<std::filesystem::path>>& roots = std::nullopt);

 private:
  enum class SourceKind { Studio, LegacyBot };
  struct MigrationRun;

  // Runs the import once per instance, on the first public call; a failed run is tried again.
  void ensure_migrated();

  kit::Json normalize_animal(const kit::Json& animal, const std::string& id) const;
  kit::Json normalize_media_entry(const kit::Json& entry, std::int64_t fallback_position) const;

  std::filesystem::path record_path(const std::string& id) const;
  std::filesystem::path history_dir(const std::string& id) const;
  std::optional<kit::Json> read_record_locked(const std::string& id) const;
  kit::Json save_record_locked(kit::Json record) const;
  // A first revision, a draft without migration notes, in the key order of every record file.
  static kit::Json new_record(const std::string& id, const kit::Json& animal,
                              const kit::Json& title_image, const kit::Json& gallery,
                              std::string_view actor, const std::string& timestamp);
  kit::Json advance(const kit::Json& record, std::string_view actor, std::string_view action,
                    std::optional<std::string_view> status, const std::string& timestamp) const;
  kit::Json act(std::string_view animal_id, std::string_view actor,
                std::optional<std::int64_t> base_revision, std::string_view action,
                std::string_view reason);

  // `key` is the source's resolved absolute path, under which the report knows it.
  void migrate_source_locked(MigrationRun& run, const std::filesystem::path& path,
                             const std::string& key, SourceKind kind);
  void import_source_locked(MigrationRun& run, const std::string& key, SourceKind kind,
                            const kit::Json& source, const std::string& digest,
                            const std::string& animal_id);
  std::optional<kit::Json> import_asset_locked(MigrationRun& run, const std::string& asset_id,
                                               std::int64_t position);

  std::filesystem::path root_;
  std::shared_ptr<media::MediaStore> media_store_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  std::vector<std::filesystem::path> default_roots_;

  mutable std::mutex mutex_;  // every read-modify-write of records and the report
  std::mutex import_mutex_;   // the one-time import; taken before mutex_, never inside it
  bool imported_ = false;
};

// A store in the folder "encyclopedia" of the control data root, over `media_store` or else a new
// default media store. Every call builds a new instance with its own import still to run.
std::unique_ptr<EncyclopediaStore> default_encyclopedia_store(
    std::shared_ptr<media::MediaStore> media_store = nullptr);

}  // namespace kd::records::encyclopedia
