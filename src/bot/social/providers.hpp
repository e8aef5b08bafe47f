#pragma once

// The feed providers of the DrellFeed run and the registry that builds them from feeds.json and
// social_accounts.json. Providers are immutable, so a run hands them to its worker thread.

#include <memory>
#include <string>
#include <vector>

#include "bot/social/account_store.hpp"
#include "bot/social/feed_reader.hpp"
#include "bot/social/feed_store.hpp"
#include "bot/social/post.hpp"

namespace kd::bot::social {

// At most this many entries of one feed are read per run.
inline constexpr std::size_t kEntriesPerRun = 5;

class BaseProvider {
 public:
  virtual ~BaseProvider() = default;
  virtual std::string name() const = 0;
  virtual std::string icon() const = 0;
  // Blocking; runs on a worker.
  virtual std::vector<SocialPost> fetch_posts() const = 0;
  virtual bool test_connection() const = 0;
};

class RSSProvider final : public BaseProvider {
 public:
  RSSProvider(std::string name, std::string url, const FeedAccess& access = feed_access());

  std::string name() const override { return name_; }
  std::string icon() const override { return "🌍"; }
  // Up to five entries in document order; a failure writes its console line and yields what was
  // read before it.
  std::vector<SocialPost> fetch_posts() const override;
  bool test_connection() const override;

  const std::string& url() const { return url_; }

 private:
  std::string name_;
  std::string url_;
  FeedAccess access_;
};

// Instagram posts come from the social scheduler; this one only marks that an account exists.
class InstagramProvider final : public BaseProvider {
 public:
  std::string name() const override { return "Instagram"; }
  std::string icon() const override { return "📸"; }
  std::vector<SocialPost> fetch_posts() const override { return {}; }
  bool test_connection() const override { return true; }
};

using ProviderList = std::vector<std::shared_ptr<const BaseProvider>>;

class ProviderRegistry final {
 public:
  ProviderRegistry(FeedStore feeds, AccountStore accounts,
                   const FeedAccess& access = feed_access());

  // One RSSProvider per RSS feed in file order, then an InstagramProvider when an Instagram
  // account exists. An RSS entry without name or url fails with ValueError.
  ProviderList load() const;

 private:
  FeedStore feeds_;
  AccountStore accounts_;
  FeedAccess access_;
};

}  // namespace kd::bot::social
