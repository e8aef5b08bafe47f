#pragma once

// The Instagram side of the bot over the stored account, the Instagram feed entries of feeds.json
// and the last-post records. The default account is the one named "KavoDrell Tierschutz".

#include <optional>
#include <string>
#include <vector>

#include "bot/social/account_store.hpp"
#include "bot/social/connectors/instagram.hpp"
#include "bot/social/feed_store.hpp"
#include "bot/social/storage.hpp"
#include "kit/clock.hpp"

namespace kd::discord {
class Client;
}

namespace kd::bot::social {

class SocialService final {
 public:
  static constexpr const char* DEFAULT_ACCOUNT = "KavoDrell Tierschutz";

  // The storage file is created here while it is missing.
  SocialService(SocialStorage storage, FeedStore feeds, AccountStore accounts,
                const kit::Clock& clock = kit::system_clock());
  static SocialService standard();

  SocialStorage storage;

  std::optional<kit::Json> get_account(const std::string& platform, const std::string& name) const;
  // Merges into an account of exactly that name (an expires_at stays), else adds it. False when
  // the add is refused: a stored account has that name in another case.
  bool save_instagram_account(const std::string& name, const std::string& access_token,
                              const std::string& user_id) const;
  std::optional<connectors::InstagramConnector> instagram_connector(
      const std::string& name = DEFAULT_ACCOUNT) const;

  // These call the Graph API: run them on a worker.
  connectors::ConnectionTest test_instagram(const std::string& name = DEFAULT_ACCOUNT) const;
  std::optional<kit::Json> instagram_profile(const std::string& name = DEFAULT_ACCOUNT) const;
  std::vector<models::SocialPost> instagram_media(int limit = 5,
                                                  const std::string& name = DEFAULT_ACCOUNT) const;
  connectors::TokenRenewal renew_instagram_token(const std::string& app_id,
                                                 const std::string& app_secret,
                                                 const std::string& name = DEFAULT_ACCOUNT) const;

  // The Instagram check in its two halves: the feed entries (none: no Graph call follows) and the
  // newest post of the default account, which is fetched on a worker; then, on the bot's loop, the
  // sends and records.
  kit::Json instagram_entries() const;
  std::optional<models::SocialPost> newest_post() const;
  void post_newest(discord::Client& client, const kit::Json& entries,
                   const models::SocialPost& newest) const;
  // Both at once.
  void check_instagram(discord::Client& client) const;

  const FeedStore& feeds() const { return feeds_; }
  const AccountStore& accounts() const { return accounts_; }

 private:
  FeedStore feeds_;
  AccountStore accounts_;
  const kit::Clock* clock_;
};

}  // namespace kd::bot::social
