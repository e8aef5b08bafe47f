#pragma once

// The DrellFeed manager: the provider list and the comparison of what the feeds list with the
// feed cache. A run downloads on a worker (download) and compares and records on the bot's loop
// (take_new), so two overlapping runs never post an entry twice.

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
  // The new posts of all providers in order, after recording each feed's newest id.
  std::vector<SocialPost> take_new(const std::vector<ProviderPosts>& listed) const;
  // Both steps at once.
  std::vector<SocialPost> fetch_posts() const { return take_new(download(providers_)); }

 private:
  ProviderRegistry registry_;
  FeedCache cache_;
  ProviderList providers_;
};

}  // namespace kd::bot::social
