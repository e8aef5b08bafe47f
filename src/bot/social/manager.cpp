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

std::vector<SocialPost> DrellFeedManager::take_new(const std::vector<ProviderPosts>& listed) const {
  std::vector<SocialPost> fresh;
  for (const ProviderPosts& provider : listed) {
    if (provider.posts.empty()) continue;
    const std::string& platform = provider.posts.front().platform;
    const std::optional<std::string> last = cache_.get_last_post(platform);
    std::size_t count = 0;
    while (count < provider.posts.size() && !(last && provider.posts[count].id == *last)) ++count;
    if (count == 0) continue;
    cache_.set_last_post(platform, provider.posts.front().id);
    fresh.insert(fresh.end(), provider.posts.begin(),
                 provider.posts.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return fresh;
}

}  // namespace kd::bot::social
