#pragma once

// Uploaded files of the association (panel, ticket, encyclopedia and social images, social videos,
// ...) in one folder with an index. Records elsewhere name a file by its media reference
// ("media:<id>"), never by a path or an address.
//
// Files under the root: index.json, and files/<id><suffix> for each stored file.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/media/stored_media.hpp"

namespace kd::records::media {

class MediaStore final {
 public:
  // Touches no file.
  explicit MediaStore(std::filesystem::path root, const kit::Clock& clock = kit::system_clock(),
                      kit::FileSystem& file_system = kit::real_file_system());

  MediaStore(const MediaStore&) = delete;
  MediaStore& operator=(const MediaStore&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }

  // Stores `content` for `purpose` (trimmed, lower-cased), or returns the record already stored
  // with the same content for that purpose. Refusals are ValueErrors; nothing is written then.
  StoredMedia save(std::string_view filename, std::string_view content,
                   std::string_view purpose = kDefaultPurpose);

  std::optional<StoredMedia> get(std::string_view media_id);

  // The stored file of a "media:<id>" reference. Anything else (a web address, a local path, an
  // unknown id, a file gone from disk) gives nothing, so a caller can pass addresses through.
  std::optional<std::filesystem::path> resolve(std::optional<std::string_view> reference);
  // resolve() for each reference in order, reading the index once.
  std::vector<std::optional<std::filesystem::path>> resolve_each(
      const std::vector<std::optional<std::string>>& references);

  // Newest first; an empty purpose keeps all.
  std::vector<StoredMedia> list(std::string_view purpose = {});

  // Removes the record and its file; false for an unknown id, which writes nothing.
  bool remove(std::string_view media_id);

 private:
  struct Index {
    kit::Json document;  // the whole file as read, so unknown top-level keys survive a write
    std::vector<StoredMedia> items;
  };

  Index load_locked() const;
  void save_locked(Index& index) const;
  std::filesystem::path index_path() const { return root_ / "index.json"; }
  std::filesystem::path file_path(const StoredMedia& media) const {
    return root_ / "files" / media.stored_name;
  }

  std::filesystem::path root_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  // Between processes too: the encyclopedia migration uploads beside the server, and neither may
  // lose the other's records.
  mutable kit::FileMutex mutex_;
};

// A store in the folder "media" of the control data root.
std::unique_ptr<MediaStore> default_media_store();

}  // namespace kd::records::media
