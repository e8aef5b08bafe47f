/*
 * Builds the provider list from the stored feeds and accounts, and turns the entries of a fetched
 * feed into posts. The registry reads both stores on each load and gives every RSS provider its
 * own copy of the access settings. A faulty entry in the feeds file fails the whole load, whereas
 * a failed download costs only that feed's posts.
 */
#include "bot/social/providers.hpp"

#include <exception>
#include <utility>

#include "bot/bot.hpp"
#include "kit/cancel.hpp"
#include "kit/errors.hpp"

namespace kd::bot::social {

RSSProvider::RSSProvider(std::string name, std::string url, const FeedAccess& access)
    : name_(std::move(name)), url_(std::move(url)), access_(access) {}

// Errors end here as a console line, so one unreachable feed does not keep a run from reaching the
// providers after it.
std::vector<SocialPost> RSSProvider::fetch_posts() const {
  std::vector<SocialPost> posts;
  try {
    const ParsedFeed feed = fetch_feed(url_, access_);
    print_line("[RSS] Lade Feed: " + name_);
    print_line("[RSS] Gefundene Beiträge: " + std::to_string(feed.entries.size()));
    // A feed of 20 entries gives the posts 0 to 4, a feed of 3 gives all three.
    for (std::size_t i = 0; i < feed.entries.size() && i < kEntriesPerRun; ++i) {
      const FeedEntry& entry = feed.entries[i];
      SocialPost post;
      // The id is what the feed cache compares later, so the link stands in for a missing one.
      post.id = !entry.id.empty() ? entry.id : entry.link;
      post.platform = name_;
      post.author = name_;
      post.title = entry.title.empty() ? "Kein Titel" : entry.title;
      post.text = entry.summary;
      post.url = entry.link;
      if (!entry.published.empty()) post.published = entry.published;
      print_line("[RSS] Beitrag: " + post.title);
      posts.push_back(std::move(post));
    }
  } catch (const kit::Cancelled&) {
    // Passed on, so that a cancelled run ends instead of going on to the next feed.
    throw;
  } catch (const std::exception& error) {
    print_line("[RSS] Fehler bei " + name_ + ": " + error.what());
  }
  return posts;
}

bool RSSProvider::test_connection() const {
  try {
    return !fetch_feed(url_, access_).bozo;
  } catch (const kit::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

ProviderRegistry::ProviderRegistry(FeedStore feeds, AccountStore accounts, const FeedAccess& access)
    : feeds_(std::move(feeds)), accounts_(std::move(accounts)), access_(access) {}

ProviderList ProviderRegistry::load() const {
  ProviderList providers;
  for (const kit::Json& entry : feeds_.list_feeds()) {
    const auto text = [&](const char* key) {
      if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string()) {
        throw kit::ValueError(std::string("Ein RSS-Feed in feeds.json hat kein Feld \"") + key +
                              "\".");
      }
      return entry[key].get<std::string>();
    };
    providers.push_back(std::make_shared<RSSProvider>(text("name"), text("url"), access_));
  }
  const kit::Json accounts = accounts_.list_accounts();
  // An "instagram" key with an empty list counts as no account.
  if (accounts.contains("instagram") && !accounts["instagram"].empty()) {
    providers.push_back(std::make_shared<InstagramProvider>());
  }
  return providers;
}

}  // namespace kd::bot::social
