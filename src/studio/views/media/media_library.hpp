#pragma once

// The records of one media service, in order of addition (after a load, the order of the file).
// The list model shows this very sequence and the page changes its records in place.

#include <cstddef>
#include <vector>

#include "studio/views/media/media_asset.hpp"

namespace kd::studio::views::media {

class MediaLibrary final {
 public:
  // No check for duplicates.
  void add(MediaAssetPtr asset);
  // Removes the first record equal to `asset`; nothing when there is none.
  void remove(const MediaAsset& asset);
  // The live sequence itself, not a copy.
  std::vector<MediaAssetPtr>& all() { return assets_; }
  const std::vector<MediaAssetPtr>& all() const { return assets_; }
  void clear() { assets_.clear(); }
  std::size_t count() const { return assets_.size(); }

 private:
  std::vector<MediaAssetPtr> assets_;
};

}  // namespace kd::studio::views::media
