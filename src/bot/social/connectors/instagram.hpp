#pragma once

// The Meta Graph API (v25.0) as the bot uses it: the profile and the recent posts of the Instagram
// account, and the exchange of its long-lived token. Every call is one blocking GET with a time-out
// of 20 seconds (run it on a worker). The token and the app secret never appear in an error text:
// answers that echo them, and the HTTP client's own errors, are redacted.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "bot/social/models/post.hpp"
#include "kit/clock.hpp"
#include "kit/http.hpp"
#include "kit/json.hpp"

namespace kd::bot::social::connectors {

struct ConnectionTest {
  bool success = false;
  kit::Json username;  // as the profile gives them (null when absent)
  kit::Json followers;
  kit::Json media;
  std::string error;
};

struct TokenRenewal {
  std::string access_token;
  std::int64_t expires_in = 0;  // seconds
  std::string expires_at;       // ISO 8601 in UTC with offset
};

class InstagramConnector final {
 public:
  static constexpr std::chrono::seconds TIMEOUT{20};
  // The whole call, and the most of an answer that is read: the Graph API's pages of media are
  // JSON of some kilobytes.
  static constexpr std::chrono::seconds DEADLINE{60};
  static constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{4} << 20;
  static constexpr const char* DEFAULT_GRAPH_URL = "https://graph.facebook.com/v25.0";

  // The versioned base address; tests point it at a local fake.
  static std::string GRAPH_URL();
  static void set_graph_url(std::string url);

  InstagramConnector(std::string access_token, std::string ig_user_id,
                     const kit::Clock& clock = kit::system_clock());

  kit::Json get_profile() const;
  // Newest first, as the API lists them.
  std::vector<models::SocialPost> get_recent_media(int limit = 10) const;
  // Never throws.
  ConnectionTest test_connection() const;
  TokenRenewal renew_token(const std::string& app_id, const std::string& app_secret) const;

  const std::string& access_token() const { return access_token_; }
  const std::string& ig_user_id() const { return ig_user_id_; }

 private:
  kit::Json get(const std::string& endpoint, kit::QueryParams params) const;
  kit::HttpResponse send(const std::string& endpoint, const kit::QueryParams& params,
                         const std::vector<std::string>& secrets) const;

  std::string access_token_;
  std::string ig_user_id_;
  const kit::Clock* clock_;
};

// `text` with every secret (also in its URL-encoded form) replaced by "***".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace kd::bot::social::connectors
