#include "studio/views/media/media_service.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <set>
#include <system_error>

#include "core/logging/logger.hpp"
#include "core/system/paths.hpp"
#include "kit/cancel.hpp"
#include "kit/crypto.hpp"
#include "kit/file_copy.hpp"
#include "kit/json.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"

namespace kd::studio::views::media {

namespace fs = std::filesystem;
using kit::Json;

namespace {

constexpr const char* kKeepAsideFailed =
    "Die beschädigte Mediathek-Datei konnte nicht gesichert werden; es wurde nichts gespeichert.";

constexpr MediaType kImportTypes[] = {MediaType::IMAGE, MediaType::VIDEO, MediaType::AUDIO,
                                      MediaType::DOCUMENT};

void remove_quietly(kit::FileSystem& file_system, const fs::path& path) noexcept {
  try {
    file_system.unlink(path);
  } catch (...) {
    // The error that got us here is the one worth reporting.
  }
}

// Writers of one index take turns on this lock; closing the file ends the turn (also when the
// process dies).
class IndexLock final {
 public:
  IndexLock(kit::FileSystem& file_system, fs::path path)
      : file_system_(file_system),
        path_(std::move(path)),
        file_(file_system.open(path_, O_RDWR | O_CREAT, 0666)) {
    while (::flock(file_.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const std::error_code error(errno, std::generic_category());
      release();
      throw fs::filesystem_error("Die Mediathek konnte nicht gesperrt werden", path_, error);
    }
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;
  ~IndexLock() { release(); }

 private:
  void release() noexcept {
    if (!file_.is_open()) return;
    try {
      file_system_.close(file_, path_);
    } catch (...) {
      // The descriptor is gone either way, and with it the lock.
    }
  }

  kit::FileSystem& file_system_;
  fs::path path_;
  kit::FileHandle file_;
};

// The absolute path with links resolved, when it names an existing file.
std::optional<std::string> existing_file(const fs::path& candidate) {
  std::error_code error;
  if (!fs::is_regular_file(candidate, error)) return std::nullopt;
  const fs::path resolved = fs::canonical(candidate, error);
  if (error) return std::nullopt;
  return resolved.string();
}

// A link value as text, trimmed; null counts as absent.
std::string link_text(const Json& link, const char* key) {
  const auto it = link.find(key);
  if (it == link.end() || it->is_null()) return {};
  std::string text;
  if (it->is_string()) {
    text = it->get<std::string>();
  } else if (it->is_boolean()) {
    text = it->get<bool>() ? "True" : "False";
  } else if (it->is_number_float()) {
    text = kit::python_float_repr(it->get<double>());
  } else {
    text = it->dump();
  }
  return std::string(kit::strip(text));
}

std::vector<Json> normalised_links(const std::vector<Json>& links) {
  std::vector<Json> result;
  for (const Json& link : links) {
    std::string kind = link_text(link, "kind");
    std::string id = link_text(link, "id");
    if (kind.empty() || id.empty()) continue;
    Json clean = Json::object();
    clean["kind"] = std::move(kind);
    clean["id"] = std::move(id);
    clean["slot"] = link_text(link, "slot");
    result.push_back(std::move(clean));
  }
  return result;
}

}  // namespace

// --- StagedImport ---

StagedImport::StagedImport(StagedImport&& other) noexcept
    : file_system_(other.file_system_), entries_(std::move(other.entries_)) {
  other.entries_.clear();
}

StagedImport& StagedImport::operator=(StagedImport&& other) noexcept {
  if (this != &other) {
    discard();
    file_system_ = other.file_system_;
    entries_ = std::move(other.entries_);
    other.entries_.clear();
  }
  return *this;
}

StagedImport::~StagedImport() { discard(); }

void StagedImport::discard() noexcept {
  for (Entry& entry : entries_) {
    if (entry.outcome == Outcome::Copied && entry.asset) {
      remove_quietly(*file_system_, entry.asset->path);
      entry.asset.reset();
    }
  }
}

// --- MediaImportJob ---

namespace {

// The longest file name the usual file systems keep, in bytes.
constexpr std::size_t kMaximumNameBytes = 255;

// The first bytes of a file, enough for content_kind(); empty when it cannot be read.
std::string file_head(kit::FileSystem& file_system, const fs::path& path) {
  std::string head(16, '\0');
  try {
    kit::FileHandle file = file_system.open(path, O_RDONLY, 0);
    const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
    file_system.close(file, path);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  } catch (const std::exception&) {
    head.clear();
  }
  return head;
}

// Hashes `entry.source` and copies it into its type folder below `media_folder`, unless the
// library (`known`) or this call (`fresh`) already has its content.
void stage_file(StagedImport::Entry& entry, const fs::path& media_folder,
                const std::unordered_set<std::string>& known,
                std::unordered_set<std::string>& fresh, std::set<fs::path>& folders,
                kit::FileSystem& file_system, const kit::Clock& clock) {
  using Outcome = StagedImport::Outcome;
  entry.outcome = Outcome::Skipped;
  std::error_code error;
  if (!fs::is_regular_file(entry.source, error)) return;
  try {
    entry.checksum = kit::sha256_file_hex(file_system, entry.source, kChecksumChunkSize);
  } catch (const kit::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return;
  }
  if (known.contains(entry.checksum) || fresh.contains(entry.checksum)) {
    entry.outcome = Outcome::Duplicate;
    return;
  }
  const std::string filename = entry.source.filename().string();
  const std::string suffix = file_suffix(filename);
  MediaType type = detect_media_type(entry.source);
  const std::string id = kit::uuid4();
  std::string stored_name = id + kit::unicode_lower(suffix);
  if (stored_name.size() > kMaximumNameBytes) {
    // The text after the last dot is no extension that fits a file name (a date and a title,
    // say): the copy is named, and its kind read, from its content instead.
    const std::optional<ContentKind> kind = content_kind(file_head(file_system, entry.source));
    stored_name = id;
    if (kind) stored_name += kind->suffix;
    type = kind ? kind->type : MediaType::DOCUMENT;
  }
  const std::optional<std::string_view> folder_name = media_type_folder(type);
  if (!folder_name) return;
  const fs::path folder = media_folder / std::string(*folder_name);
  const fs::path destination = folder / stored_name;
  MediaAsset asset = MediaAsset::make_new(clock);
  try {
    file_system.create_directories(folder);
    // Content and times (owner-only, whatever the source's mode), on the disk before an index
    // can name it; a partial copy (also one broken off) is removed.
    if (!kit::copy_file(file_system, entry.source, destination, kChecksumChunkSize)) return;
    asset.path = existing_file(destination).value_or(fs::absolute(destination).string());
    asset.size = static_cast<std::int64_t>(fs::file_size(destination));
  } catch (const kit::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    remove_quietly(file_system, destination);
    return;
  }
  folders.insert(folder);
  asset.filename = filename;
  asset.display_name = filename.substr(0, filename.size() - suffix.size());
  asset.type = type;
  asset.checksum = entry.checksum;
  fresh.insert(entry.checksum);
  entry.outcome = Outcome::Copied;
  entry.asset = std::move(asset);
}

}  // namespace

StagedImport MediaImportJob::run(const std::vector<fs::path>& files,
                                 const Progress& progress) const {
  StagedImport staged(*file_system_);
  // Checksums copied by this call, so a file seen twice in one drop is a duplicate the second time.
  std::unordered_set<std::string> fresh;
  std::set<fs::path> folders;
  for (std::size_t index = 0; index < files.size(); ++index) {
    kit::throw_if_cancelled();
    StagedImport::Entry entry;
    entry.source = files[index];
    stage_file(entry, media_folder_, checksums_, fresh, folders, *file_system_, *clock_);
    staged.entries_.push_back(std::move(entry));
    if (progress) progress(index + 1, files.size());
  }
  // The copies' names are durable before an index can refer to them.
  for (const fs::path& folder : folders) file_system_->fsync_directory(folder);
  return staged;
}

// --- MediaService ---

struct MediaService::DiskIndex {
  // The whole content; nothing when the index is missing or could not be read.
  std::optional<std::string> bytes;
  // The index exists but was not read in full: unreadable, no JSON, no array, or elements that
  // are no objects.
  bool damaged = false;
  // The index was read as an array, so `ids` names every record it holds.
  bool listing = false;
  std::unordered_set<std::string> ids;
  std::vector<MediaAsset> records;
  // The stored form of each readable record with an id, as it stands in the index.
  std::unordered_map<std::string, Json> stored;
  // Records of a kind this library cannot read: kept in the index as they are, never dropped.
  std::vector<Json> unreadable;
};

MediaService::MediaService(const MediaServiceOptions& options)
    : file_system_(options.file_system ? *options.file_system : kit::real_file_system()),
      clock_(options.clock ? *options.clock : kit::system_clock()),
      root_(options.root ? *options.root : default_root(file_system_)) {
  ensure_structure();
  load();
}

fs::path MediaService::default_root(kit::FileSystem& file_system) {
  const fs::path root = core::KDPaths::appdata() / "studio_data";
  try {
    core::KDPaths::migrate_directory(file_system, core::KDPaths::program() / "studio_data", root);
  } catch (const std::exception& error) {
    // The library works without the legacy files; the next start tries again.
    core::Logger::warning(std::string("Alte Mediathek-Dateien konnten nicht übernommen werden: ") +
                          error.what());
  }
  return root;
}

std::vector<MediaType> MediaService::indexed_types(const fs::path& root,
                                                   kit::FileSystem& file_system) {
  std::vector<MediaType> types;
  try {
    const std::optional<std::string> bytes = file_system.read_file(root / "media.json");
    if (!bytes) return types;
    const std::optional<Json> parsed = kit::parse_json(*bytes);
    if (!parsed || !parsed->is_array()) return types;
    types.reserve(parsed->size());
    for (const Json& element : *parsed) {
      if (!element.is_object()) continue;
      if (const std::optional<MediaAsset> record = MediaAsset::from_dict(element)) {
        types.push_back(record->type);
      }
    }
  } catch (const std::exception&) {
    types.clear();
  }
  return types;
}

fs::path MediaService::default_index_root() {
  const fs::path root = core::KDPaths::appdata() / "studio_data";
  std::error_code error;
  if (fs::exists(root / "media.json", error)) return root;
  const fs::path legacy = core::KDPaths::program() / "studio_data";
  return fs::exists(legacy / "media.json", error) ? legacy : root;
}

void MediaService::ensure_structure() {
  file_system_.create_directories(root_);
  for (const MediaType type : kImportTypes) {
    file_system_.create_directories(media_folder() / std::string(*media_type_folder(type)));
  }
}

std::vector<MediaAssetPtr> MediaService::import_files(const std::vector<fs::path>& files) {
  return commit_import(prepare_import().run(files)).imported;
}

MediaImportJob MediaService::prepare_import() const {
  std::unordered_set<std::string> checksums;
  checksums.reserve(library_.count());
  for (const MediaAssetPtr& asset : library_.all()) {
    if (!asset->checksum.empty()) checksums.insert(asset->checksum);
  }
  return MediaImportJob(media_folder(), std::move(checksums), file_system_, clock_);
}

MediaImportReport MediaService::commit_import(StagedImport staged) {
  std::unordered_map<std::string, MediaAssetPtr> by_checksum;
  by_checksum.reserve(library_.count() + staged.entries_.size());
  for (const MediaAssetPtr& asset : library_.all()) {
    if (!asset->checksum.empty()) by_checksum.emplace(asset->checksum, asset);
  }
  MediaImportReport report;
  for (StagedImport::Entry& entry : staged.entries_) {
    const auto known =
        entry.checksum.empty() ? by_checksum.end() : by_checksum.find(entry.checksum);
    switch (entry.outcome) {
      case StagedImport::Outcome::Copied:
        if (known != by_checksum.end()) {
          // Imported by someone else since the job was prepared: this copy is not needed.
          remove_quietly(file_system_, entry.asset->path);
          entry.asset.reset();
          report.duplicates.emplace_back(entry.source, known->second);
        } else {
          auto asset = std::make_shared<MediaAsset>(std::move(*entry.asset));
          entry.asset.reset();
          library_.add(asset);
          by_checksum.emplace(asset->checksum, asset);
          report.imported.push_back(std::move(asset));
        }
        break;
      case StagedImport::Outcome::Duplicate:
        if (known != by_checksum.end()) {
          report.duplicates.emplace_back(entry.source, known->second);
        } else {
          // Its twin was removed meanwhile; the source stays where it is.
          report.skipped.push_back(entry.source);
        }
        break;
      case StagedImport::Outcome::Skipped:
        report.skipped.push_back(entry.source);
        break;
    }
  }
  staged.entries_.clear();
  last_import_report_ = report;
  if (!report.imported.empty()) save();
  return report;
}

std::string MediaService::file_checksum(const fs::path& path, std::size_t chunk_size) const {
  return kit::sha256_file_hex(file_system_, path, chunk_size);
}

MediaAssetPtr MediaService::find_by_checksum(std::string_view checksum) const {
  if (checksum.empty()) return nullptr;
  for (const MediaAssetPtr& asset : library_.all()) {
    if (asset->checksum == checksum) return asset;
  }
  return nullptr;
}

MediaType MediaService::detect_type(const fs::path& path) { return detect_media_type(path); }

void MediaService::batch_tags(const std::vector<MediaAssetPtr>& assets,
                              const std::vector<std::string>& tags, std::string_view mode) {
  std::set<std::string> given;
  for (const std::string& tag : tags) {
    const std::string_view clean = kit::strip(tag);
    if (!clean.empty()) given.emplace(clean);
  }
  const std::string now = local_iso_now(clock_);
  for (const MediaAssetPtr& asset : assets) {
    std::set<std::string> current(asset->tags.begin(), asset->tags.end());
    if (mode == "replace") {
      current = given;
    } else if (mode == "remove") {
      for (const std::string& tag : given) current.erase(tag);
    } else {
      current.insert(given.begin(), given.end());
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(current.size());
    for (const std::string& tag : current) keyed.emplace_back(kit::casefold(tag), tag);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    asset->tags.clear();
    for (auto& [key, tag] : keyed) asset->tags.push_back(std::move(tag));
    asset->modified = now;
  }
  save();
}

MediaService::CopyRemoval MediaService::remove_copy(const MediaAsset& asset) {
  if (asset.path.empty()) return CopyRemoval::Missing;
  std::error_code error;
  const fs::path resolved = fs::canonical(asset.path, error);
  if (error) {
    // Nothing there, or a link to nothing: there is no copy to delete.
    if (error == std::errc::no_such_file_or_directory) return CopyRemoval::Missing;
    throw fs::filesystem_error("Die Mediendatei konnte nicht geprüft werden", asset.path, error);
  }
  const fs::path library = fs::canonical(media_folder(), error);
  if (error) return CopyRemoval::OutsideLibrary;
  const fs::path relative = resolved.lexically_relative(library);
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    return CopyRemoval::OutsideLibrary;
  }
  return file_system_.unlink(resolved) ? CopyRemoval::Removed : CopyRemoval::Missing;
}

MediaService::DiskIndex MediaService::read_index() const {
  DiskIndex disk;
  try {
    disk.bytes = file_system_.read_file(index_path());
  } catch (const std::exception&) {
    disk.damaged = true;
    return disk;
  }
  if (!disk.bytes) return disk;
  const std::optional<Json> parsed = kit::parse_json(*disk.bytes);
  if (!parsed || !parsed->is_array()) {
    disk.damaged = true;
    return disk;
  }
  disk.listing = true;
  disk.records.reserve(parsed->size());
  for (const Json& element : *parsed) {
    if (!element.is_object()) {
      disk.damaged = true;
      continue;
    }
    if (const auto id = element.find("id"); id != element.end() && id->is_string()) {
      disk.ids.insert(id->get<std::string>());
    }
    std::optional<MediaAsset> record = MediaAsset::from_dict(element);
    if (!record) {
      disk.unreadable.push_back(element);
      continue;
    }
    if (!record->id.empty()) disk.stored.emplace(record->id, element);
    disk.records.push_back(std::move(*record));
  }
  return disk;
}

fs::path MediaService::keep_aside(const std::string& bytes) {
  const fs::path first = kit::corrupt_sibling(index_path(), clock_.now());
  fs::path candidate = first;
  for (int number = 2; file_system_.exists(candidate); ++number) {
    candidate = first;
    candidate += "-" + std::to_string(number);
  }
  kit::atomic_write(file_system_, candidate, bytes);
  return candidate;
}

std::optional<fs::path> MediaService::save() {
  last_kept_aside_.reset();
  file_system_.create_directories(root_);
  const IndexLock lock(file_system_, root_ / "media.json.lock");
  const DiskIndex disk = read_index();
  if (disk.damaged) {
    if (!disk.bytes) throw MediaLibraryError(kKeepAsideFailed);
    try {
      last_kept_aside_ = keep_aside(*disk.bytes);
    } catch (const std::exception&) {
      throw MediaLibraryError(kKeepAsideFailed);
    }
  }

  std::unordered_set<std::string> held;
  held.reserve(library_.count());
  for (const MediaAssetPtr& asset : library_.all()) {
    if (!asset->id.empty()) held.insert(asset->id);
  }
  // A record that the index held at this service's last read or write and no longer holds was
  // removed by another writer. Only a complete listing can tell.
  if (disk.listing) {
    for (const auto& [id, form] : synced_) {
      if (held.contains(id) && !disk.ids.contains(id)) withdrawn_ids_.insert(id);
    }
  }

  Json array = Json::array();
  std::unordered_map<std::string, Json> written;
  for (const MediaAssetPtr& asset : library_.all()) {
    if (!asset->id.empty() && withdrawn_ids_.contains(asset->id)) continue;
    Json mine = asset->to_dict();
    if (asset->id.empty()) {
      array.push_back(std::move(mine));
      continue;
    }
    const auto base = synced_.find(asset->id);
    const auto theirs = disk.stored.find(asset->id);
    if (base != synced_.end() && theirs != disk.stored.end()) {
      // Only the fields this service changed since it last read or wrote the record go out; the
      // others are taken as another writer may have left them, in the index and in memory.
      Json merged = theirs->second;
      for (const auto& field : mine.items()) {
        const auto before = base->second.find(field.key());
        if (before == base->second.end() || *before != field.value()) {
          merged[field.key()] = field.value();
        }
      }
      if (std::optional<MediaAsset> fresh = MediaAsset::from_dict(merged)) {
        *asset = std::move(*fresh);
        mine = asset->to_dict();
      }
      array.push_back(std::move(merged));
    } else {
      array.push_back(mine);
    }
    written.emplace(asset->id, std::move(mine));
  }
  // Records another writer added since; those this service removed are in synced_.
  for (const MediaAsset& record : disk.records) {
    if (record.id.empty() || held.contains(record.id) || synced_.contains(record.id)) continue;
    array.push_back(disk.stored.at(record.id));
  }
  // What this library cannot read stays as it was stored.
  for (const Json& record : disk.unreadable) {
    const auto id = record.find("id");
    if (id != record.end() && id->is_string() && held.contains(id->get<std::string>())) continue;
    array.push_back(record);
  }
  kit::atomic_write(file_system_, index_path(), kit::dump_pretty(array, 4, false));
  synced_ = std::move(written);
  return last_kept_aside_;
}

std::string MediaService::repair_path(const std::string& stored,
                                      std::optional<NameIndex>& names) const {
  const fs::path path(stored);
  if (auto found = existing_file(path)) return *found;

  // A library that lay somewhere else: the same place below this root.
  const auto marker = std::find(path.begin(), path.end(), fs::path("studio_data"));
  if (marker != path.end()) {
    fs::path candidate = root_;
    for (auto part = std::next(marker); part != path.end(); ++part) candidate /= *part;
    if (auto found = existing_file(candidate)) return *found;
  }

  const std::string name = path.filename().string();
  if (name.empty()) return stored;
  if (!names) {
    names.emplace();
    std::error_code error;
    fs::recursive_directory_iterator it(media_folder(),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code kind_error;
      if (!it->is_regular_file(kind_error)) continue;
      std::vector<fs::path>& matches = (*names)[it->path().filename().string()];
      // Only whether a name is unique matters.
      if (matches.size() < 2) matches.push_back(it->path());
    }
  }
  const auto match = names->find(name);
  if (match != names->end() && match->second.size() == 1) {
    if (auto found = existing_file(match->second.front())) return *found;
  }
  return stored;
}

void MediaService::load() {
  DiskIndex disk = read_index();
  if (!disk.listing) return;
  library_.clear();
  synced_.clear();
  withdrawn_ids_.clear();
  bool changed = false;
  std::optional<NameIndex> names;
  for (MediaAsset& record : disk.records) {
    // As read, so that the repairs below count as this service's changes.
    if (!record.id.empty()) synced_.emplace(record.id, record.to_dict());
    std::string repaired = repair_path(record.path, names);
    if (repaired != record.path) {
      record.path = std::move(repaired);
      changed = true;
    }
    std::error_code error;
    if (record.checksum.empty() && fs::is_regular_file(record.path, error)) {
      try {
        record.checksum = file_checksum(record.path);
        changed = true;
      } catch (const std::exception&) {
        // Stays empty; the next load tries again.
      }
    }
    std::vector<Json> links = normalised_links(record.links);
    if (links != record.links) {
      record.links = std::move(links);
      changed = true;
    }
    const bool used = std::any_of(record.links.begin(), record.links.end(), [](const Json& link) {
      return link.value("kind", "") == "encyclopedia";
    });
    if (used != record.used_in_encyclopedia) {
      record.used_in_encyclopedia = used;
      changed = true;
    }
    library_.add(std::make_shared<MediaAsset>(std::move(record)));
  }
  if (!changed) return;
  try {
    save();
  } catch (const std::exception& error) {
    // The repairs stay in memory and go out with the next save.
    core::Logger::warning(std::string("Die Mediathek konnte nach der Reparatur nicht gespeichert "
                                      "werden: ") +
                          error.what());
  }
}

}  // namespace kd::studio::views::media
