#pragma once

// drellfeed.json, the feed cache: the id of the last entry posted (or null) by platform name; for
// RSS the platform name is the feed's name exactly as stored.

#include <filesystem>
#include <optional>
#include <string>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::social {

class FeedCache final {
 public:
  static constexpr const char* FILE_NAME = "drellfeed.json";

  explicit FeedCache(std::filesystem::path file,
                     kit::FileSystem& file_system = kit::real_file_system());
  static FeedCache standard();

  const std::filesystem::path& file() const { return file_; }

  // instagram, facebook and tiktok, each null.
  static kit::Json default_document();

  // The default document while the file is missing (nothing written).
  kit::Json load_cache() const;
  void save_cache(const kit::Json& cache) const;
  // A platform not yet in the document is added with null and the document saved (this is how
  // the file comes into being).
  std::optional<std::string> get_last_post(const std::string& platform) const;
  void set_last_post(const std::string& platform, const std::string& post_id) const;

 private:
  std::filesystem::path file_;
  kit::FileSystem* file_system_;
};

}  // namespace kd::bot::social
