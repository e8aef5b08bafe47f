#pragma once

// The editorial quality gate on top of the encyclopedia store: fixed publication rules, one expert
// review per record revision (kept in a file of its own), publication only of the very revision
// that was approved, comparison and restoration of revisions, and the public catalogue.
//
// The review file: {"version": 1, "reviews": {"<animal id>:<revision>": review}}.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/encyclopedia/encyclopedia_store.hpp"

namespace kd::records::encyclopedia {

class EncyclopediaEditorialService final {
 public:
  // Touches no file.
  EncyclopediaEditorialService(EncyclopediaStore& store, std::filesystem::path review_path,
                               const kit::Clock& clock = kit::system_clock(),
                               kit::FileSystem& file_system = kit::real_file_system());

  EncyclopediaEditorialService(const EncyclopediaEditorialService&) = delete;
  EncyclopediaEditorialService& operator=(const EncyclopediaEditorialService&) = delete;

  // {"animal_id", "revision", "ready", "blockers", "warnings", "checked_at"} of a full record.
  static kit::Json assess(const kit::Json& record, const kit::Clock& clock = kit::system_clock());

  // Records an approval or a reasoned rejection of the record's current revision. Changes nothing
  // in the store.
  kit::Json review(std::string_view animal_id, std::int64_t revision, const kit::Json& values,
                   std::string_view actor);
  std::optional<kit::Json> review_for(std::string_view animal_id, std::int64_t revision);

  // Publishes `revision` when exactly that revision was approved; a later save makes the
  // approval useless, since the revision goes to the store as base revision.
  kit::Json publish(std::string_view animal_id, std::int64_t revision, std::string_view actor);

  // {"animal_id", "from_revision", "to_revision", "changes": [{"field", "before", "after"}]}
  // by whole top-level values.
  kit::Json compare(std::string_view animal_id, std::int64_t from_revision,
                    std::int64_t to_revision);

  // A new draft revision with the content of an older one.
  kit::Json restore(std::string_view animal_id, std::int64_t revision, std::int64_t base_revision,
                    std::string_view actor);

  // The published views of all published records, for every channel that shows the encyclopedia.
  kit::Json public_catalog();

 private:
  kit::Json load_locked() const;
  static std::string review_key(std::string_view animal_id, std::int64_t revision);

  EncyclopediaStore& store_;
  std::filesystem::path review_path_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  mutable std::mutex mutex_;
};

}  // namespace kd::records::encyclopedia
