/*
 * Fetches the posts of every provider and picks those that stand above the last recorded id. The
 * download is static and touches no member, so it can run on a worker while the loop uses the
 * manager.
 */
#include "bot/social/manager.hpp"

namespace kd::bot::social {

DrellFeedManager::DrellFeedManager(ProviderRegistry registry, FeedCache cache)
    : registry_(std::move(registry)), cache_(std::move(cache)) {
  reload();
}

void DrellFeedManager::reload() { providers_ = registry_.load(); }

std::vector<ProviderPosts> DrellFeedManager::download(const ProviderList& providers) {
  std::vector<ProviderPosts> listed;
  listed.reserve(providers.size());
  for (const auto& provider : providers) listed.push_back({provider->fetch_posts()});
  return listed;
}

std::vector<SocialPost> DrellFeedManager::new_posts(const ProviderPosts& listed) const {
  // The feed's cache key is taken from the first post, so an empty list must leave here.
  if (listed.posts.empty()) return {};
  const std::optional<std::string> last = cache_.get_last_post(listed.posts.front().platform);
  // With the ids c, b, a and b recorded, count stops at 1 and only c is new.
  std::size_t count = 0;
  while (count < listed.posts.size() && !(last && listed.posts[count].id == *last)) ++count;
  return {listed.posts.begin(), listed.posts.begin() + static_cast<std::ptrdiff_t>(count)};
}

void DrellFeedManager::record_posted(const SocialPost& post) const {
  cache_.set_last_post(post.platform, post.id);
}

}  // namespace kd::bot::social
