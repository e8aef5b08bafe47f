/*
 * Holds the configured feeds as one JSON object with an array per platform key. Each change loads
 * the whole document, edits that copy in memory and writes all of it back; nothing is kept between
 * calls, so an edit made to the file elsewhere shows up in the next call. Entries are matched by
 * their feed_key text through same_text_ignoring_case. The RSS methods work on the "rss" array,
 * and add_feed is the one insertion that tests for a duplicate.
 */
#include "bot/social/feed_store.hpp"

#include <utility>

#include "bot/social/json_file.hpp"
#include "kit/text.hpp"

namespace kd::bot::social {

// An entry {"name": "", "account": "Shop"} yields "Shop". An entry that is no object, or whose two
// fields are missing, empty or not strings, yields "", so a loop over a hand-edited array passes
// over it without a throw.
std::string feed_key(const kit::Json& entry) {
  // An empty name counts as none, so the account names such an entry.
  for (const char* key : {"name", "account"}) {
    if (entry.is_object() && entry.contains(key) && entry[key].is_string() &&
        !entry[key].get_ref<const std::string&>().empty()) {
      return entry[key].get<std::string>();
    }
  }
  return {};
}

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  // The plain comparison comes first, so equal texts need no case conversion.
  return a == b || kit::unicode_lower(a) == kit::unicode_lower(b);
}

FeedStore::FeedStore(std::filesystem::path file, kit::FileSystem& file_system)
    : file_(std::move(file)), file_system_(&file_system) {}

FeedStore FeedStore::standard() { return FeedStore(standard_file(FILE_NAME)); }

kit::Json FeedStore::default_document() {
  kit::Json document = kit::Json::object();
  for (const char* key :
       {"rss", "instagram", "facebook", "youtube", "threads", "bluesky", "mastodon", "tiktok"}) {
    document[key] = kit::Json::array();
  }
  return document;
}

kit::Json FeedStore::load_feeds() const {
  // Only a missing file leads to the default document. A file that exists but holds no JSON object
  // makes read_document throw, so its content is never overwritten with empty lists here.
  if (std::optional<kit::Json> document = read_document(*file_system_, file_)) {
    return std::move(*document);
  }
  kit::Json fresh = default_document();
  save_feeds(fresh);
  return fresh;
}

void FeedStore::save_feeds(const kit::Json& data) const {
  write_document(*file_system_, file_, data);
}

kit::Json FeedStore::list_platform(const std::string& platform) const {
  const kit::Json data = load_feeds();
  // The document is const here, so indexing cannot create the key; the test has to come before the
  // access.
  if (!data.contains(platform)) return kit::Json::array();
  return data[platform];
}

void FeedStore::add_platform_feed(const std::string& platform, const kit::Json& entry) const {
  kit::Json data = load_feeds();
  if (!data.contains(platform)) data[platform] = kit::Json::array();
  data[platform].push_back(entry);
  save_feeds(data);
}

bool FeedStore::remove_platform_feed(const std::string& platform, const std::string& name) const {
  kit::Json data = load_feeds();
  if (!data.contains(platform)) return false;
  kit::Json kept = kit::Json::array();
  bool removed = false;
  // All matches go, not just the first. The survivors are collected in a second array because the
  // loop still walks the old one. Without a match the result is false, but the file is still
  // rewritten with the same entries.
  for (const kit::Json& entry : data[platform]) {
    if (same_text_ignoring_case(feed_key(entry), name)) {
      removed = true;
    } else {
      kept.push_back(entry);
    }
  }
  data[platform] = std::move(kept);
  save_feeds(data);
  return removed;
}

std::optional<kit::Json> FeedStore::get_platform_feed(const std::string& platform,
                                                      const std::string& name) const {
  for (const kit::Json& entry : list_platform(platform)) {
    if (same_text_ignoring_case(feed_key(entry), name)) return entry;
  }
  return std::nullopt;
}

bool FeedStore::update_platform_feed(const std::string& platform, const std::string& name,
                                     const kit::Json& values) const {
  kit::Json data = load_feeds();
  if (!data.contains(platform)) return false;
  for (kit::Json& entry : data[platform]) {
    if (!same_text_ignoring_case(feed_key(entry), name)) continue;
    // Keys in `values` replace or extend those of the entry and the others stay: {"enabled":
    // false} switches a feed off and keeps its url.
    for (const auto& [key, value] : values.items()) entry[key] = value;
    save_feeds(data);
    return true;
  }
  return false;
}

kit::Json FeedStore::list_feeds() const { return list_platform("rss"); }

bool FeedStore::add_feed(const std::string& name, const std::string& url) const {
  kit::Json data = load_feeds();
  if (!data.contains("rss")) data["rss"] = kit::Json::array();
  // Only names within "rss" are compared: "News" blocks "NEWS", while the same url under a
  // different name is accepted.
  for (const kit::Json& entry : data["rss"]) {
    if (same_text_ignoring_case(feed_key(entry), name)) return false;
  }
  data["rss"].push_back({{"name", name}, {"url", url}, {"enabled", true}});
  save_feeds(data);
  return true;
}

bool FeedStore::remove_feed(const std::string& name) const {
  return remove_platform_feed("rss", name);
}

}  // namespace kd::bot::social
