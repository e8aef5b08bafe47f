#pragma once

// Discord's REST API over the kit's HTTP client: the bot's authorization, error answers as
// Forbidden/NotFound/HTTPException, and the rate limits Discord announces in its headers.
//
// Buckets: each answer names the bucket of its route (X-RateLimit-Bucket); routes that name the
// same bucket share its count. Counts are kept per bucket and major parameter (channel, guild or
// webhook), so a busy channel never holds up another one. Once a bucket has no request left, the
// next one waits for its reset; a 429 is waited out (retry_after) and sent again, and a global
// 429 pauses every route except the interaction answers, which the global limit does not cover.
//
// The token is kept in memory only for the Authorization header. Error texts never hold a URL,
// since interaction routes carry their token in the path.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/http.hpp"
#include "kit/json.hpp"

namespace kd::discord::net {

inline constexpr const char* kDefaultApiUrl = "https://discord.com/api/v10";

// KAVODRELL_DISCORD_API_URL, else Discord's own address.
std::string api_url_setting();

struct Route {
  std::string method;
  // The path with its parameters, e.g. "/channels/1/messages".
  std::string path;
  // The route's form, e.g. "POST /channels/{channel_id}/messages", which keys its bucket.
  std::string key;
  // The major parameter (channel, guild or webhook id); empty for routes without one.
  std::string major;
  // Interaction callbacks and follow-ups do not count toward the global limit.
  bool global_exempt = false;
};

struct RestBody {
  std::optional<kit::Json> json;
  // With files: a multipart body of payload_json (the JSON above) and files[n].
  struct File {
    std::string filename;
    std::string data;
  };
  std::vector<File> files;
  kit::QueryParams query;
};

struct RestOptions {
  std::string base_url = kDefaultApiUrl;
  // Waiting for a bucket or a 429; tests make it advance a fake clock.
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<std::chrono::steady_clock::time_point()> now;
  // How often one request is sent again after 429 answers before it fails.
  int max_rate_limit_retries = 5;
  kit::HttpTimeouts timeouts = kit::HttpTimeouts::seconds(10, 30);
};

class RestClient final {
 public:
  explicit RestClient(RestOptions options = {});
  RestClient(const RestClient&) = delete;
  RestClient& operator=(const RestClient&) = delete;

  void set_token(std::string token);
  void clear_token();

  // The answer's JSON (null for 204). Error statuses throw their DiscordError; a transport
  // failure throws DiscordError with a German text.
  kit::Json request(const Route& route, const RestBody& body = {},
                    const std::optional<std::string>& reason = std::nullopt);

 private:
  using Clock = std::chrono::steady_clock;
  struct BucketState {
    int remaining = 1;
    Clock::time_point reset{};
  };

  std::string state_key_locked(const Route& route) const;
  // How long the route must wait now; zero when it may go.
  Clock::duration pending_wait_locked(const Route& route) const;
  void note_headers_locked(const Route& route, const kit::HttpResponse& response);
  kit::HttpResponse send_once(const Route& route, const RestBody& body,
                              const std::optional<std::string>& reason);

  RestOptions options_;
  mutable std::mutex mutex_;
  std::string token_;
  std::map<std::string, std::string> bucket_of_route_;  // route key -> bucket id
  std::map<std::string, BucketState> buckets_;          // bucket id + major -> state
  Clock::time_point global_until_{};
};

}  // namespace kd::discord::net
