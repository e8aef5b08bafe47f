#pragma once

// The studio's local media library: a folder with typed subfolders holding copies of imported
// files, and the index `media.json` with one record per copy. Imports check for duplicates by
// SHA-256, a load repairs stored paths, tags change for several records at once, and the index is
// written atomically.
//
// Importing is two steps, so that the page keeps its window responsive: prepare_import() takes
// what hashing and copying need on the owner's thread, MediaImportJob::run() hashes and copies on
// a worker, and commit_import() appends the new records, keeps the report and saves once, back on
// the owner's thread. import_files() runs all three in a row.
//
// Several services may use one index (the page's, each picker's, other studio processes). Every
// save takes turns with the others on a lock file beside the index and reads the index again, so
// a save never undoes another writer: records that others added are kept, records that others
// removed stay removed, and of a record that both changed, each keeps the fields it changed. An
// index that cannot be read in full is kept beside it before a save replaces it.
//
// A service is used on one thread (its owner's); only MediaImportJob::run() runs elsewhere.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "studio/views/media/media_asset.hpp"
#include "studio/views/media/media_library.hpp"

namespace kd::studio::views::media {

// A save refused because the damaged index could not be kept beside it first.
class MediaLibraryError : public kit::ConflictError {
 public:
  using kit::ConflictError::ConflictError;
};

inline constexpr std::size_t kChecksumChunkSize = 1048576;

struct MediaImportReport {
  // The new records, in the order of the given files.
  std::vector<MediaAssetPtr> imported;
  // A given path and the record of the library that has the same content.
  std::vector<std::pair<std::filesystem::path, MediaAssetPtr>> duplicates;
  // Given paths that were neither imported nor duplicates (missing, folders, read or copy errors).
  std::vector<std::filesystem::path> skipped;
};

// What hashing and copying made of the given files, one entry each, in their order. The copies
// belong to it until a service adopts them: one that is destroyed unadopted (the page closed
// meanwhile, the work was cancelled) deletes its copies, so no file is left in the library
// folder without a record.
class StagedImport final {
 public:
  enum class Outcome { Copied, Duplicate, Skipped };

  struct Entry {
    Outcome outcome = Outcome::Skipped;
    std::filesystem::path source;
    // The content's checksum (Copied and Duplicate).
    std::string checksum;
    // The new record of the copy (Copied).
    std::optional<MediaAsset> asset;
  };

  StagedImport(StagedImport&& other) noexcept;
  StagedImport& operator=(StagedImport&& other) noexcept;
  StagedImport(const StagedImport&) = delete;
  StagedImport& operator=(const StagedImport&) = delete;
  ~StagedImport();

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class MediaImportJob;
  friend class MediaService;

  explicit StagedImport(kit::FileSystem& file_system) : file_system_(&file_system) {}
  // Deletes the copies still owned.
  void discard() noexcept;

  kit::FileSystem* file_system_;
  std::vector<Entry> entries_;
};

// The hashing and copying of one import, free of any service state, so it may run on a worker.
class MediaImportJob final {
 public:
  // Called after each file with the number done and the number given.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;

  // Hashes and copies `files` in order. Stops with kit::Cancelled between two files when the
  // calling thread's cancel token is stopped (its copies are deleted then).
  StagedImport run(const std::vector<std::filesystem::path>& files,
                   const Progress& progress = {}) const;

 private:
  friend class MediaService;

  MediaImportJob(std::filesystem::path media_folder, std::unordered_set<std::string> checksums,
                 kit::FileSystem& file_system, const kit::Clock& clock)
      : media_folder_(std::move(media_folder)),
        checksums_(std::move(checksums)),
        file_system_(&file_system),
        clock_(&clock) {}

  std::filesystem::path media_folder_;
  // The library's checksums when the job was prepared.
  std::unordered_set<std::string> checksums_;
  kit::FileSystem* file_system_;
  const kit::Clock* clock_;
};

struct MediaServiceOptions {
  // The library folder. Without one it is `studio_data` in the per-user folder, first topped up
  // from the legacy `studio_data` of the program folder.
  std::optional<std::filesystem::path> root;
  // The file system and clock to use; the real ones when not given. Both must outlive the service
  // and every job it prepares.
  kit::FileSystem* file_system = nullptr;
  const kit::Clock* clock = nullptr;
};

class MediaService final {
 public:
  // Sets the root, ensures the folder structure and loads the index.
  explicit MediaService(const MediaServiceOptions& options = {});
  MediaService(const MediaService&) = delete;
  MediaService& operator=(const MediaService&) = delete;

  // `studio_data` in the per-user folder after the legacy files of the program folder were copied
  // into it (never over a file it has).
  static std::filesystem::path default_root(kit::FileSystem& file_system = kit::real_file_system());

  // The kind of each record that the index under `root` holds, read from the index alone: nothing
  // is migrated, repaired or hashed, so it is quick whatever the files are. Empty when the index
  // is missing or cannot be read.
  static std::vector<MediaType> indexed_types(
      const std::filesystem::path& root, kit::FileSystem& file_system = kit::real_file_system());
  // The folder the library under the per-user folder reads: its own, or while it has no index
  // yet, the legacy folder whose files its first construction takes over.
  static std::filesystem::path default_index_root();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path media_folder() const { return root_ / "media"; }
  std::filesystem::path index_path() const { return root_ / "media.json"; }

  MediaLibrary& library() { return library_; }
  const MediaLibrary& library() const { return library_; }
  const MediaImportReport& last_import_report() const { return last_import_report_; }
  // The copy of a damaged index that the latest save kept beside it; nothing when that save found
  // the index sound.
  const std::optional<std::filesystem::path>& last_kept_aside() const { return last_kept_aside_; }

  // Creates the root, its `media` folder and the four type folders.
  void ensure_structure();

  // Imports `files` in order (duplicates are checked against the library and against the files
  // before them), keeps the report as last_import_report(), saves once when something was
  // imported and returns the new records.
  std::vector<MediaAssetPtr> import_files(const std::vector<std::filesystem::path>& files);

  // The first step of an import, on the owner's thread.
  MediaImportJob prepare_import() const;
  // The last step, on the owner's thread: appends the copies, checking them once more against the
  // library (a record that appeared since the job was prepared makes a copy a duplicate and the
  // copy is deleted), keeps the report and saves once when something was imported.
  MediaImportReport commit_import(StagedImport staged);

  // The SHA-256 of the file's content in lower-case hex, read `chunk_size` bytes at a time. Read
  // errors reach the caller.
  std::string file_checksum(const std::filesystem::path& path,
                            std::size_t chunk_size = kChecksumChunkSize) const;
  // The first record with that checksum; nothing for an empty one.
  MediaAssetPtr find_by_checksum(std::string_view checksum) const;
  static MediaType detect_type(const std::filesystem::path& path);

  // Adds, removes ("remove") or replaces ("replace") the tags of each record; any other mode adds.
  // The records' tags end sorted by their case-folded form without duplicates, their `modified`
  // is now. Saves once, also for no records.
  void batch_tags(const std::vector<MediaAssetPtr>& assets, const std::vector<std::string>& tags,
                  std::string_view mode = "add");

  enum class CopyRemoval { Removed, Missing, OutsideLibrary };
  // Deletes the file at the record's path, but only when, with links resolved, it lies inside
  // `media`: an index entry naming any other file (an edited index, an old library's path) never
  // costs the user a file. Missing when nothing is there. A failed deletion reaches the caller.
  // The record itself stays in the library.
  CopyRemoval remove_copy(const MediaAsset& asset);

  // Writes the records of this library into the index, followed by the records that other writers
  // added meanwhile, leaving out those that they removed. Of a record the index holds, only the
  // fields this service changed since it last read or wrote it are written; the others are taken
  // from the index, into the library too. Returns the
  // copy of a damaged index kept beside it, if any. Write errors reach the caller, and the
  // in-memory library stays as it is. Throws MediaLibraryError, writing nothing, when a damaged
  // index cannot be kept.
  std::optional<std::filesystem::path> save();

  // Reads the index into the library, repairing paths, filling missing checksums and normalising
  // links; saves once when that changed something. A missing, unreadable or malformed index leaves
  // the library as it is.
  void load();

 private:
  struct DiskIndex;

  DiskIndex read_index() const;
  std::filesystem::path keep_aside(const std::string& bytes);
  // The files below `media` by final name, read once per load when a path needs it.
  using NameIndex = std::unordered_map<std::string, std::vector<std::filesystem::path>>;
  std::string repair_path(const std::string& stored, std::optional<NameIndex>& names) const;

  kit::FileSystem& file_system_;
  const kit::Clock& clock_;
  std::filesystem::path root_;
  MediaLibrary library_;
  MediaImportReport last_import_report_;
  std::optional<std::filesystem::path> last_kept_aside_;
  // This library's records as the index held them when this service last read or wrote it, by
  // id: one of them gone from the index was removed by another writer, and a save writes only
  // the fields that differ from these.
  std::unordered_map<std::string, kit::Json> synced_;
  // Records that another writer removed; this service never writes them again (until a load).
  std::unordered_set<std::string> withdrawn_ids_;
};

}  // namespace kd::studio::views::media
