#pragma once

// The feed test of the DrellFeed control center: loads and parses one feed address.

#include <cstddef>
#include <string>

#include "bot/social/feed_reader.hpp"

namespace kd::bot::social {

struct FeedTestResult {
  bool success = false;
  std::string message;  // on failure
  std::string title;    // on success: the feed's title, "Unbekannter Feed" without one
  std::size_t entries = 0;
};

// Never throws (a cancelled worker excepted): every failure is a result with success false.
FeedTestResult test_feed(const std::string& url, const FeedAccess& access = feed_access());

}  // namespace kd::bot::social
