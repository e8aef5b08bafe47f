#pragma once

// The DrellFeed manager: the provider list and the comparison of what the feeds list with the
// feed cache. A run downloads on a worker (download); on the bot's loop it then compares
// (new_posts) and records each entry once it was sent (record_posted), so two overlapping runs
// never post an entry twice and an entry that Discord refused is tried again next run.

#include <string>
#include <utility>
#include <vector>

#include "bot/social/cache.hpp"
#include "bot/social/providers.hpp"

namespace kd::bot::social {

// What one provider listed in one run.
struct ProviderPosts {
  std::vector<SocialPost> posts;
};

class DrellFeedManager final {
 public:
  // Loads the provider list once; a feed or account file that does not load fails here.
  DrellFeedManager(ProviderRegistry registry, FeedCache cache);

  void reload();
  const ProviderList& providers() const { return providers_; }

  // Blocking: every provider's posts, in list order.
  static std::vector<ProviderPosts> download(const ProviderList& providers);
  // The posts of one provider that stand above the one last recorded for its feed, in document
  // order (newest first); all of them when none of them is recorded. A feed not yet in the cache
  // is added there with null. Records nothing else.
  std::vector<SocialPost> new_posts(const ProviderPosts& listed) const;
  // Records `post` as the last one posted from its feed.
  void record_posted(const SocialPost& post) const;

 private:
  ProviderRegistry registry_;
  FeedCache cache_;
  ProviderList providers_;
};

}  // namespace kd::bot::social
