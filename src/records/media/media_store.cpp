/*
 * Files uploads under generated names and keeps one JSON index as the sole record of them. Each
 * operation that needs the index reads it afresh under mutex_, so changes by other processes are
 * seen and nothing is cached between calls. An upload passes the purpose, size and type checks, is
 * hashed, and then, under the lock, either matches an existing record or gets a file and an index
 * entry. Lookups go the other way, from a media reference through the index to a path on disk.
 */
#include "records/media/media_store.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"
#include "records/media/control_data.hpp"

namespace kd::records::media {

namespace fs = std::filesystem;

namespace {

std::string normalize_purpose(std::string_view purpose) {
  return kit::ascii_lower(kit::strip(purpose));
}

}  // namespace

// index_path() reads root_, so root_ must stay declared before mutex_: members are initialised in
// declaration order.
MediaStore::MediaStore(fs::path root, const kit::Clock& clock, kit::FileSystem& file_system)
    : root_(std::move(root)), clock_(clock), fs_(file_system), mutex_(index_path()) {}

// The caller holds mutex_. A missing file is an empty store, but a malformed index throws instead
// of counting as empty, since the next save would then replace it and lose its records.
MediaStore::Index MediaStore::load_locked() const {
  Index index;
  const std::optional<std::string> text = kit::read_text_file(fs_, index_path());
  if (!text) {
    index.document = kit::Json{{"version", 1}, {"items", kit::Json::object()}};
    return index;
  }
  kit::Json document;
  try {
    document = kit::parse_json_or_throw(*text);
  } catch (const kit::Json::parse_error&) {
    throw kit::ValueError("Der Medienindex ist ungueltig.");
  }
  if (!document.is_object()) throw kit::ValueError("Der Medienindex ist ungueltig.");
  // The older form kept the item map itself as the whole file.
  const bool older_form = !document.contains("items");
  const kit::Json& items = older_form ? document : document.at("items");
  if (!items.is_object()) throw kit::ValueError("Der Medienindex ist ungueltig.");
  index.items.reserve(items.size());
  for (const auto& [id, item] : items.items()) {
    StoredMedia media = StoredMedia::from_json(item);
    index.items.push_back(std::move(media));
  }
  // In the older form the top level holds the items themselves, so it is dropped and a fresh frame
  // takes its place. The move has to follow the loop because `items` refers into `document`.
  index.document =
      older_form ? kit::Json{{"version", 1}, {"items", kit::Json::object()}} : std::move(document);
  return index;
}

// Rebuilds the item map from index.items, sorted by id. The map holds pointers into that vector,
// and if an id occurs twice the first record is the one written.
void MediaStore::save_locked(Index& index) const {
  std::map<std::string, const StoredMedia*> sorted;
  for (const StoredMedia& media : index.items) sorted.emplace(media.id, &media);
  kit::Json items = kit::Json::object();
  for (const auto& [id, media] : sorted) items[id] = media->to_json();
  if (!index.document.contains("version")) index.document["version"] = 1;
  index.document["items"] = std::move(items);
  common::save_document(fs_, index_path(), index.document, kit::TempName::ReplaceExtension);
}

StoredMedia MediaStore::save(std::string_view filename, std::string_view content,
                             std::string_view purpose) {
  const std::string clean_purpose = normalize_purpose(purpose);
  if (std::find(PURPOSES.begin(), PURPOSES.end(), clean_purpose) == PURPOSES.end()) {
    throw kit::ValueError("Unbekannter Medienzweck.");
  }
  if (content.empty()) throw kit::ValueError("Die Mediendatei ist leer.");
  const std::int64_t limit = max_bytes_for(clean_purpose);
  if (static_cast<std::int64_t>(content.size()) > limit) {
    throw kit::ValueError("Die Mediendatei ist groesser als " +
                          std::to_string(limit / 1024 / 1024) + " MB.");
  }
  const std::optional<MediaSignature> type = detect_media_type(content, clean_purpose);
  if (!type) {
    throw kit::ValueError(
        "Nicht unterstuetztes Medienformat. Erlaubt sind PNG, JPG, GIF und WebP; fuer Social Media "
        "zusaetzlich MP4.");
  }
  // Hashed before the lock is taken, so a large video does not hold up other users of the index.
  const std::string digest = kit::sha256_hex(content);

  std::lock_guard guard(mutex_);
  Index index = load_locked();
  for (const StoredMedia& media : index.items) {
    // A repeat upload returns the earlier record with its earlier filename. The same bytes under
    // another purpose get a record and file of their own.
    if (media.sha256 == digest && media.purpose == clean_purpose) return media;
  }
  StoredMedia media;
  media.id = kit::uuid4_hex();
  media.stored_name = media.id + std::string(type->suffix);
  media.filename = common::last_path_component(filename);
  if (media.filename.empty()) media.filename = media.stored_name;
  media.content_type = std::string(type->content_type);
  media.purpose = clean_purpose;
  media.size = static_cast<std::int64_t>(content.size());
  media.sha256 = digest;
  media.created_at = kit::now_iso(clock_);
  // The file goes first: if this write fails the index is untouched, and if the index write fails
  // there is a file without a record rather than a record without its file.
  kit::atomic_write(fs_, file_path(media), content,
                    {.temp_name = kit::TempName::AppendTmp,
                     .mode = std::nullopt,
                     .create_parent_directories = true});
  index.items.push_back(media);
  save_locked(index);
  return media;
}

std::optional<StoredMedia> MediaStore::get(std::string_view media_id) {
  const kit::ReadingTurn guard(mutex_);
  const Index index = load_locked();
  for (const StoredMedia& media : index.items) {
    if (media.id == media_id) return media;
  }
  return std::nullopt;
}

std::optional<fs::path> MediaStore::resolve(std::optional<std::string_view> reference) {
  if (!reference) return std::nullopt;
  const std::string_view text = kit::strip(*reference);
  if (!text.starts_with(kReferencePrefix)) return std::nullopt;
  const std::optional<StoredMedia> media = get(text.substr(kReferencePrefix.size()));
  if (!media) return std::nullopt;
  fs::path path = file_path(*media);
  if (!fs_.exists(path)) return std::nullopt;
  return path;
}

std::vector<std::optional<fs::path>> MediaStore::resolve_each(
    const std::vector<std::optional<std::string>>& references) {
  std::vector<std::optional<fs::path>> result(references.size());
  std::vector<std::pair<std::size_t, std::string_view>> wanted;  // place and media id
  for (std::size_t i = 0; i < references.size(); ++i) {
    if (!references[i]) continue;
    const std::string_view text = kit::strip(*references[i]);
    if (text.starts_with(kReferencePrefix))
      wanted.emplace_back(i, text.substr(kReferencePrefix.size()));
  }
  if (wanted.empty()) return result;
  // The keys are views of the ids in index.items, so that vector must not change while the map is
  // used. try_emplace keeps the first record of a repeated id, as get() does.
  std::unordered_map<std::string_view, fs::path> paths;
  const kit::ReadingTurn guard(mutex_);
  const Index index = load_locked();
  paths.reserve(index.items.size());
  for (const StoredMedia& media : index.items) paths.try_emplace(media.id, file_path(media));
  for (const auto& [place, id] : wanted) {
    auto it = paths.find(id);
    // Unmatched places stay empty, so the result lines up with the input: a known reference, a
    // null and a web address give a path, nothing, nothing.
    if (it != paths.end() && fs_.exists(it->second)) result[place] = it->second;
  }
  return result;
}

std::vector<StoredMedia> MediaStore::list(std::string_view purpose) {
  std::vector<StoredMedia> result;
  {
    const kit::ReadingTurn guard(mutex_);
    result = load_locked().items;
  }
  if (!purpose.empty()) {
    std::erase_if(result, [&](const StoredMedia& media) { return media.purpose != purpose; });
  }
  // The index keeps ids in sorted order; records of the same moment stay in that order.
  std::stable_sort(result.begin(), result.end(), [](const StoredMedia& a, const StoredMedia& b) {
    return a.created_at > b.created_at;
  });
  return result;
}

bool MediaStore::remove(std::string_view media_id) {
  std::lock_guard guard(mutex_);
  Index index = load_locked();
  const auto it = std::find_if(index.items.begin(), index.items.end(),
                               [&](const StoredMedia& media) { return media.id == media_id; });
  if (it == index.items.end()) return false;
  // Worked out before erase(), which invalidates `it`.
  const fs::path path = file_path(*it);
  index.items.erase(it);
  try {
    fs_.unlink(path);
  } catch (const fs::filesystem_error&) {
    // A file that cannot be removed only costs space; the record is what matters.
  }
  save_locked(index);
  return true;
}

// The root is worked out here once; a later change of the environment does not move a store that
// already exists.
std::unique_ptr<MediaStore> default_media_store() {
  return std::make_unique<MediaStore>(control_data_root() / "media");
}

}  // namespace kd::records::media
