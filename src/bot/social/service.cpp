/*
 * Joins the account store, the feed store and the record of last posts into the Instagram
 * operations. Each operation reads the account anew and builds a connector from it, so a changed
 * token counts from the next call. For a check, the entries are read first, then the newest post
 * is fetched, and post_newest compares its id with the one recorded per account. These steps are
 * separate methods so that the scheduler can run the fetch on a worker; check_instagram runs them
 * in a row on the calling thread.
 */
#include "bot/social/service.hpp"

#include <utility>

#include "bot/bot.hpp"
#include "bot/social/dispatcher.hpp"
#include "discord/client.hpp"
#include "kit/errors.hpp"

namespace kd::bot::social {

namespace {

constexpr const char* kNotSetUp = "Instagram ist nicht eingerichtet.";

// A missing field and one that is no string both give "", so a connector can be built from an
// incomplete account.
std::string text_of(const kit::Json& account, const char* key) {
  if (account.contains(key) && account[key].is_string()) return account[key].get<std::string>();
  return {};
}

}  // namespace

SocialService::SocialService(SocialStorage storage_file, FeedStore feeds, AccountStore accounts,
                             const kit::Clock& clock)
    : storage(std::move(storage_file)),
      feeds_(std::move(feeds)),
      accounts_(std::move(accounts)),
      clock_(&clock) {}

SocialService SocialService::standard() {
  return SocialService(SocialStorage::standard(), FeedStore::standard(), AccountStore::standard());
}

std::optional<kit::Json> SocialService::get_account(const std::string& platform,
                                                    const std::string& name) const {
  return accounts_.get_account(platform, name);
}

bool SocialService::save_instagram_account(const std::string& name, const std::string& access_token,
                                           const std::string& user_id) const {
  const kit::Json record = {
      {"name", name}, {"access_token", access_token}, {"ig_user_id", user_id}, {"enabled", true}};
  // The name decides between changing the existing account and adding a new one, so saving the
  // same name again does not add a second record.
  if (accounts_.get_account("instagram", name)) {
    return accounts_.update_account("instagram", name, record);
  }
  return accounts_.add_account("instagram", record);
}

std::optional<connectors::InstagramConnector> SocialService::instagram_connector(
    const std::string& name) const {
  const std::optional<kit::Json> account = accounts_.get_account("instagram", name);
  if (!account) return std::nullopt;
  return connectors::InstagramConnector(text_of(*account, "access_token"),
                                        text_of(*account, "ig_user_id"), *clock_);
}

connectors::ConnectionTest SocialService::test_instagram(const std::string& name) const {
  connectors::ConnectionTest failed;
  std::optional<connectors::InstagramConnector> connector;
  // An account file that cannot be read throws while the connector is built; the caller gets that
  // as the error text of a failed test.
  try {
    connector = instagram_connector(name);
  } catch (const std::exception& error) {
    failed.error = error.what();
    return failed;
  }
  if (!connector) {
    failed.error = kNotSetUp;
    return failed;
  }
  return connector->test_connection();
}

std::optional<kit::Json> SocialService::instagram_profile(const std::string& name) const {
  const auto connector = instagram_connector(name);
  if (!connector) return std::nullopt;
  return connector->get_profile();
}

std::vector<models::SocialPost> SocialService::instagram_media(int limit,
                                                               const std::string& name) const {
  const auto connector = instagram_connector(name);
  if (!connector) return {};
  return connector->get_recent_media(limit);
}

connectors::TokenRenewal SocialService::renew_instagram_token(const std::string& app_id,
                                                              const std::string& app_secret,
                                                              const std::string& name) const {
  const auto connector = instagram_connector(name);
  if (!connector) throw kit::ValueError(kNotSetUp);
  connectors::TokenRenewal renewal = connector->renew_token(app_id, app_secret);
  // The account is read a second time after the network call, so changes saved in the meantime are
  // kept and only the token and its expiry are replaced. It may also have been removed by then,
  // which is why it is tested again.
  std::optional<kit::Json> account = accounts_.get_account("instagram", name);
  if (!account) throw kit::ValueError(kNotSetUp);
  (*account)["access_token"] = renewal.access_token;
  (*account)["expires_at"] = renewal.expires_at;
  accounts_.update_account("instagram", name, *account);
  return renewal;
}

kit::Json SocialService::instagram_entries() const { return feeds_.list_platform("instagram"); }

std::optional<models::SocialPost> SocialService::newest_post() const {
  // The connector is asked for a single item, and its first one is taken as the newest. Without an
  // account the list is empty, and so is the result.
  std::vector<models::SocialPost> posts = instagram_media(1);
  if (posts.empty()) return std::nullopt;
  return std::move(posts.front());
}

// Handles the entries in file order, each with its own channel and the last id recorded for its
// account. An exception ends the loop: entries before it are already sent and recorded, those
// after it wait for the next run.
void SocialService::post_newest(discord::Client& client, const kit::Json& entries,
                                const models::SocialPost& newest) const {
  for (const kit::Json& entry : entries) {
    // Only an explicit false switches an entry off; a missing or non-boolean "enabled" counts as
    // on.
    if (entry.contains("enabled") && entry["enabled"].is_boolean() &&
        !entry["enabled"].get<bool>()) {
      continue;
    }
    if (!entry.contains("account") || !entry["account"].is_string() ||
        !entry.contains("channel_id") || !entry["channel_id"].is_number_integer()) {
      throw kit::ValueError("Ein Instagram-Feed in feeds.json hat kein Konto oder keinen Kanal.");
    }
    const std::string account = entry["account"].get<std::string>();
    const std::optional<std::string> last = storage.get_last_post("instagram", account);
    const auto channel_id = entry["channel_id"].get<discord::Snowflake>();
    // Nothing is recorded for a channel that is not found, so the post is still due once the
    // channel appears.
    if (!client.get_channel(channel_id)) {
      print_line("[Instagram] Channel nicht gefunden.");
      continue;
    }
    // An account without a record gets the current newest post at once, so a new setup shows a
    // result on its first run.
    if (!last) {
      print_line("[Instagram] Erster Start.");
      SocialDispatcher::dispatch(client, channel_id, "Instagram", newest);
      storage.set_last_post("instagram", account, newest.id);
      print_line("[Instagram] Testbeitrag veröffentlicht.");
      continue;
    }
    // Only equality counts. With "17" recorded and "18" the newest, the post is sent; posts that
    // appeared between the two are not looked at.
    if (*last == newest.id) {
      print_line("[Instagram] Kein neuer Beitrag.");
      continue;
    }
    print_line("[Instagram] Neuer Beitrag erkannt.");
    SocialDispatcher::dispatch(client, channel_id, "Instagram", newest);
    // Recorded only after the dispatch returned: if that throws, the old id stays and the next run
    // tries the post again.
    storage.set_last_post("instagram", account, newest.id);
    print_line("[Instagram] Beitrag veröffentlicht.");
  }
}

void SocialService::check_instagram(discord::Client& client) const {
  const kit::Json entries = instagram_entries();
  // Without a configured entry there is nobody to post for, so the network call is spared.
  if (entries.empty()) return;
  const std::optional<models::SocialPost> newest = newest_post();
  if (!newest) return;
  post_newest(client, entries, *newest);
}

}  // namespace kd::bot::social
