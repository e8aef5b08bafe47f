/*
 * Appends records and erases them by value, not by pointer, keeping the rest in order; remove
 * dereferences held entries, so none may be null.
 */
#include "studio/views/media/media_library.hpp"

#include <algorithm>
#include <utility>

namespace kd::studio::views::media {

void MediaLibrary::add(MediaAssetPtr asset) { assets_.push_back(std::move(asset)); }

void MediaLibrary::remove(const MediaAsset& asset) {
  const auto it = std::find_if(assets_.begin(), assets_.end(),
                               [&](const MediaAssetPtr& held) { return *held == asset; });
  if (it != assets_.end()) assets_.erase(it);
}

}  // namespace kd::studio::views::media
