#pragma once

// Discord's REST API over the kit's HTTP client: the bot's authorization, error answers as
// Forbidden/NotFound/HTTPException, and the rate limits Discord announces in its headers.
//
// Buckets: each answer names the bucket of its route (X-RateLimit-Bucket); routes that name the
// same bucket share its count. Counts are kept per bucket and major parameter (channel, guild or
// webhook), so a busy channel never holds up another one. Once a bucket has no request left, the
// next one waits for its reset; a 429 is waited out (retry_after) and sent again, and a global
// 429 pauses every route except the interaction answers, which the global limit does not cover.
// The same routes stay under Discord's global 50 requests per second. Buckets unused for a while
// are forgotten, so the one bucket per interaction does not pile up for the life of the process.
//
// Waits and requests are cancellable: they read the calling thread's kit::CancelScope and end
// with kit::Cancelled once it is stopped. A 401 means the token is no longer valid: the client
// refuses every further request (Discord bans addresses that keep sending invalid ones) until a
// token is set again.
//
// The token is kept in memory only for the Authorization header. Error texts never hold a URL,
// since interaction routes carry their token in the path.

#include <chrono>
#include <cstddef>
#include <deque>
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

// The failure once Discord has answered 401.
inline constexpr const char* kTokenRefusedText =
    "Discord hat das Token des Bots abgelehnt (HTTP 401); der Bot schickt keine weiteren "
    "Anfragen. Bitte das Token im Developer Portal prüfen und den Bot neu starten.";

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
  // Waiting for a bucket or a 429 (cancellable by default); tests make it advance a fake clock.
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<std::chrono::steady_clock::time_point()> now;
  // How often one request is sent again after 429 answers before it fails.
  int max_rate_limit_retries = 5;
  // Requests per second outside the interaction routes.
  int global_limit = 50;
  // A bucket whose reset has passed and that has not been used this long is forgotten.
  std::chrono::milliseconds bucket_idle{std::chrono::minutes(10)};
  // Called once when Discord answers 401, from the thread of that request.
  std::function<void()> on_unauthorized;
  kit::HttpTimeouts timeouts = kit::HttpTimeouts::seconds(10, 30);
};

class RestClient final {
 public:
  explicit RestClient(RestOptions options = {});
  RestClient(const RestClient&) = delete;
  RestClient& operator=(const RestClient&) = delete;

  void set_token(std::string token);
  void clear_token();

  // The answer's JSON (null for 204). Error statuses throw their DiscordError, a 401 LoginFailure;
  // a transport failure throws DiscordError with a German text, a stop kit::Cancelled.
  kit::Json request(const Route& route, const RestBody& body = {},
                    const std::optional<std::string>& reason = std::nullopt);

  // The rate-limit states kept (bucket and major parameter).
  std::size_t tracked_buckets() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct BucketState {
    int remaining = 1;
    Clock::time_point reset{};
    Clock::time_point used{};
  };

  std::string state_key_locked(const Route& route) const;
  // How long the route must wait now; zero when it may go.
  Clock::duration pending_wait_locked(const Route& route, Clock::time_point now);
  // Counts the request that goes now against its bucket and the global limit.
  void take_slot_locked(const Route& route, Clock::time_point now);
  void note_headers_locked(const Route& route, const kit::HttpResponse& response);
  void forget_idle_buckets_locked(Clock::time_point now);
  kit::HttpResponse send_once(const Route& route, const RestBody& body,
                              const std::optional<std::string>& reason);

  RestOptions options_;
  mutable std::mutex mutex_;
  std::string token_;
  std::map<std::string, std::string> bucket_of_route_;  // route key -> bucket id
  std::map<std::string, BucketState> buckets_;          // bucket id + major -> state
  Clock::time_point global_until_{};
  std::deque<Clock::time_point> global_sent_;  // the last second's requests under the limit
  Clock::time_point last_sweep_{};
  bool refused_ = false;  // Discord answered 401
};

}  // namespace kd::discord::net
