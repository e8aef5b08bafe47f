/*
 * Turns one fetch of a feed address into a result that can be shown: a bozo document and a thrown
 * error both become a message with success left false.
 */
#include "bot/social/feed_tester.hpp"

#include <exception>

#include "kit/cancel.hpp"

namespace kd::bot::social {

FeedTestResult test_feed(const std::string& url, const FeedAccess& access) {
  FeedTestResult result;
  try {
    const ParsedFeed feed = fetch_feed(url, access);
    if (feed.bozo) {
      result.message = "Ungültiger RSS-Feed.";
      return result;
    }
    result.success = true;
    result.title = feed.title.empty() ? "Unbekannter Feed" : feed.title;
    result.entries = feed.entries.size();
  } catch (const kit::Cancelled&) {
    // A stop must reach the worker that was cancelled, not appear as a failed feed.
    throw;
  } catch (const std::exception& error) {
    result.message = error.what();
  }
  return result;
}

}  // namespace kd::bot::social
