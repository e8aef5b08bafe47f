/*
 * Stores one last-post id per platform as a JSON document. No copy stays in memory: lookups load
 * the file anew, and updates load it, change one key and write the whole document back, so the
 * other platforms' entries survive.
 */
#include "bot/social/cache.hpp"

#include <utility>

#include "bot/social/json_file.hpp"

namespace kd::bot::social {

FeedCache::FeedCache(std::filesystem::path file, kit::FileSystem& file_system)
    : file_(std::move(file)), file_system_(&file_system) {}

FeedCache FeedCache::standard() { return FeedCache(standard_file(FILE_NAME)); }

kit::Json FeedCache::default_document() {
  return {{"instagram", nullptr}, {"facebook", nullptr}, {"tiktok", nullptr}};
}

kit::Json FeedCache::load_cache() const {
  std::optional<kit::Json> document = read_document(*file_system_, file_);
  return document ? std::move(*document) : default_document();
}

void FeedCache::save_cache(const kit::Json& cache) const {
  write_document(*file_system_, file_, cache);
}

std::optional<std::string> FeedCache::get_last_post(const std::string& platform) const {
  kit::Json cache = load_cache();
  if (!cache.contains(platform)) {
    // Saved at once, so the next lookup finds the key and needs no write.
    cache[platform] = nullptr;
    save_cache(cache);
    return std::nullopt;
  }
  const kit::Json& stored = cache[platform];
  // Null and a value of another type both mean that no post is known.
  if (stored.is_string()) return stored.get<std::string>();
  return std::nullopt;
}

void FeedCache::set_last_post(const std::string& platform, const std::string& post_id) const {
  kit::Json cache = load_cache();
  cache[platform] = post_id;
  save_cache(cache);
}

}  // namespace kd::bot::social
