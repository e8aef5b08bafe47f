#pragma once

// feeds.json: the configured feeds by platform key. RSS entries hold `name`, `url` and `enabled`;
// Instagram entries `account`, `channel_id` and `enabled`. An entry's key text is its `name`, else
// its `account`, else ""; entries are found by key text without regard to case. Every call reads
// the file anew.

#include <filesystem>
#include <optional>
#include <string>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::social {

class FeedStore final {
 public:
  static constexpr const char* FILE_NAME = "feeds.json";

  explicit FeedStore(std::filesystem::path file,
                     kit::FileSystem& file_system = kit::real_file_system());
  // feeds.json in the per-user data folder.
  static FeedStore standard();

  const std::filesystem::path& file() const { return file_; }

  // The eight platform keys, each with an empty array.
  static kit::Json default_document();

  // Writes the default document first while the file is missing.
  kit::Json load_feeds() const;
  void save_feeds(const kit::Json& data) const;

  kit::Json list_platform(const std::string& platform) const;
  // Appends without a duplicate test.
  void add_platform_feed(const std::string& platform, const kit::Json& entry) const;
  // Removes every entry of that key text; false (nothing written) for an absent platform key.
  bool remove_platform_feed(const std::string& platform, const std::string& name) const;
  std::optional<kit::Json> get_platform_feed(const std::string& platform,
                                             const std::string& name) const;
  // Merges `values` into the first entry of that key text; false (nothing written) when none.
  bool update_platform_feed(const std::string& platform, const std::string& name,
                            const kit::Json& values) const;

  kit::Json list_feeds() const;
  // False (nothing written) when an RSS feed of that name exists, in any case.
  bool add_feed(const std::string& name, const std::string& url) const;
  bool remove_feed(const std::string& name) const;

 private:
  std::filesystem::path file_;
  kit::FileSystem* file_system_;
};

// The key text of a feed entry: its name, or its account when the name is missing or empty, or "".
std::string feed_key(const kit::Json& entry);
// Whether two texts are equal after both are turned into lower case.
bool same_text_ignoring_case(const std::string& a, const std::string& b);

}  // namespace kd::bot::social
