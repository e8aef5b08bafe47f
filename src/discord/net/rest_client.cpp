/*
 * Sends one Discord call at a time per calling thread and keeps it within the announced rate
 * limits. request() asks under mutex_ how long the route must wait, sleeps with the lock released,
 * takes a slot, sends through send_once() and stores the answer's rate-limit headers before it
 * retries, throws or returns the parsed JSON. Threads share the token, the refused flag, the
 * bucket tables and the global window, all guarded by mutex_. Methods ending in _locked expect
 * their caller to hold it.
 */
#include "discord/net/rest_client.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "discord/errors.hpp"
#include "kit/cancel.hpp"

namespace kd::discord::net {

namespace {

constexpr const char* kUserAgent = "DiscordBot (KavoDrell, 1.0)";
// Discord's answers are JSON of a few kilobytes (a page of 1000 members stays below one megabyte);
// more is no answer of Discord's and is not read.
constexpr std::size_t kMaxAnswerBytes = std::size_t{8} << 20;
// The whole call, however slowly the answer comes; a rate-limit wait happens between calls.
constexpr auto kCallDeadline = std::chrono::seconds(120);

// Rounds up so that a wait does not end before the announced moment: 0.0301 s becomes 31 ms, not
// 30. Zero and negative values mean no wait.
std::chrono::milliseconds from_seconds(double seconds) {
  if (!(seconds > 0)) return std::chrono::milliseconds(0);  // also NaN
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

// A missing header and one without a number both give nullopt. strtod leaves end at the start of
// the text when it finds no number; anything after a number is ignored, so "1.5s" reads as 1.5.
std::optional<double> header_number(const kit::HttpResponse& response, std::string_view name) {
  const auto value = response.header(name);
  if (!value) return std::nullopt;
  char* end = nullptr;
  const double number = std::strtod(value->c_str(), &end);
  if (end == value->c_str()) return std::nullopt;
  return number;
}

// "errors" of a 400 as discord's nested form: leaves "_errors": [{code, message}] under the path.
void collect_errors(const kit::Json& node, const std::string& path, std::string& out) {
  // Ends the recursion at every value that is not an object.
  if (!node.is_object()) return;
  if (const auto it = node.find("_errors"); it != node.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (item.is_object() && item.contains("message") && item["message"].is_string()) {
        out += "\nIn " + path + ": " + item["message"].get<std::string>();
      }
    }
  }
  for (const auto& [key, value] : node.items()) {
    if (key == "_errors") continue;
    // The path grows by one key per level, without a leading dot at the top. {"embeds": {"0":
    // {"title": {"_errors": [{"message": "Too long"}]}}}} yields the line "In embeds.0.title: Too
    // long".
    collect_errors(value, path.empty() ? key : path + "." + key, out);
  }
}

// Reads each body field only if it has the expected type, so an odd error body still ends in the
// exception for its status. The details from "errors" are appended to the message, one line each.
[[noreturn]] void raise_error(const kit::HttpResponse& response) {
  int code = 0;
  std::string text;
  if (const auto body = kit::parse_json(response.body); body && body->is_object()) {
    if (const auto it = body->find("code"); it != body->end() && it->is_number_integer()) {
      code = it->get<int>();
    }
    if (const auto it = body->find("message"); it != body->end() && it->is_string()) {
      text = it->get<std::string>();
    }
    if (const auto it = body->find("errors"); it != body->end()) collect_errors(*it, "", text);
  }
  // Reached with no text when the body is not JSON, such as a gateway's HTML page: a 502 then
  // reads "HTTP 502" with code 0.
  if (text.empty()) text = "HTTP " + std::to_string(response.status);
  const int status = static_cast<int>(response.status);
  if (status == 403) throw Forbidden(code, text);
  if (status == 404) throw NotFound(code, text);
  throw HTTPException(status, code, text);
}

[[noreturn]] void raise_transport(const kit::HttpError& error) {
  // The kit's text may name the URL, and interaction URLs hold their token: say only what failed.
  switch (error.kind()) {
    case kit::HttpErrorKind::Timeout:
      throw DiscordError("Discord hat nicht rechtzeitig geantwortet.");
    case kit::HttpErrorKind::Connection:
      throw DiscordError("Discord ist nicht erreichbar (Verbindung fehlgeschlagen).");
    case kit::HttpErrorKind::Refused:
      throw DiscordError(
          "Die Adresse der Discord-API ist nicht erlaubt: unverschlüsseltes http geht nur an "
          "diesen Rechner.");
    case kit::HttpErrorKind::TooLarge:
      throw DiscordError("Die Antwort von Discord ist zu groß und wurde verworfen.");
    default:
      throw DiscordError("Die Anfrage an Discord ist fehlgeschlagen.");
  }
}

}  // namespace

std::string api_url_setting() {
  const char* value = std::getenv("KAVODRELL_DISCORD_API_URL");
  // A variable that is set but empty counts as unset.
  std::string url = value != nullptr && *value != '\0' ? value : kDefaultApiUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Fills in the missing hooks once, so the other methods can call wait and now without checking
// them.
RestClient::RestClient(RestOptions options) : options_(std::move(options)) {
  if (!options_.wait) {
    options_.wait = [](std::chrono::milliseconds ms) { kit::sleep_for(ms); };
  }
  if (!options_.now) options_.now = [] { return Clock::now(); };
  // Route paths begin with a slash; one left at the end of the base would be doubled in the URL.
  while (!options_.base_url.empty() && options_.base_url.back() == '/') {
    options_.base_url.pop_back();
  }
}

// Lifts the refusal left by a 401; this is the one place that does.
void RestClient::set_token(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  refused_ = false;
}

// Leaves refused_ as it is. Later requests fail with LoginFailure in send_once before anything is
// sent.
void RestClient::clear_token() {
  std::lock_guard lock(mutex_);
  token_.clear();
}

// Until an answer has named the route's bucket, the route's own form stands in for it. Bucket
// "abc" with channel 42 gives "abc", a line break and "42", so two channels on one bucket keep
// separate counts.
std::string RestClient::state_key_locked(const Route& route) const {
  const auto it = bucket_of_route_.find(route.key);
  const std::string& bucket = it != bucket_of_route_.end() ? it->second : route.key;
  return bucket + '\n' + route.major;
}

std::size_t RestClient::tracked_buckets() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

// Returns the longest of the waits that apply: global pause, global window and bucket. The result
// holds only for this moment, since other threads may take slots during the sleep.
RestClient::Clock::duration RestClient::pending_wait_locked(const Route& route,
                                                            Clock::time_point now) {
  Clock::duration wait{0};
  if (!route.global_exempt) {
    if (global_until_ > now) wait = global_until_ - now;
    // Drops send times a full second old, which leaves the sliding window of the last second.
    while (!global_sent_.empty() && global_sent_.front() + std::chrono::seconds(1) <= now) {
      global_sent_.pop_front();
    }
    if (options_.global_limit > 0 &&
        global_sent_.size() >= static_cast<std::size_t>(options_.global_limit)) {
      // A slot frees up when the oldest send leaves the window: with 50 sends and the oldest 400
      // ms ago, the wait is 600 ms.
      wait = std::max(wait, global_sent_.front() + std::chrono::seconds(1) - now);
    }
  }
  if (const auto it = buckets_.find(state_key_locked(route)); it != buckets_.end()) {
    // Once the reset has passed, an old count of 0 no longer blocks; the next answer brings a
    // fresh one.
    if (it->second.remaining <= 0 && it->second.reset > now) {
      wait = std::max(wait, it->second.reset - now);
    }
  }
  return wait;
}

// Must run under the same lock as the pending_wait_locked call that returned zero, or two threads
// could both take the last slot. A route with no state yet has no bucket count to lower.
void RestClient::take_slot_locked(const Route& route, Clock::time_point now) {
  if (!route.global_exempt && options_.global_limit > 0) global_sent_.push_back(now);
  if (const auto it = buckets_.find(state_key_locked(route)); it != buckets_.end()) {
    BucketState& state = it->second;
    state.used = now;
    // Requests sent side by side share what is left until an answer tells the new count.
    if (state.reset > now && state.remaining > 0) --state.remaining;
  }
  forget_idle_buckets_locked(now);
}

void RestClient::forget_idle_buckets_locked(Clock::time_point now) {
  // One sweep per idle span keeps the cost per request constant.
  if (now - last_sweep_ < options_.bucket_idle) return;
  last_sweep_ = now;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    const BucketState& state = it->second;
    // A bucket still waiting for its reset is kept however long it has been idle, because dropping
    // it would let the next request go too early.
    if (state.reset <= now && now - state.used >= options_.bucket_idle) {
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

void RestClient::note_headers_locked(const Route& route, const kit::HttpResponse& response) {
  // Runs before the state lookup below, so the counts land under the bucket just named and not
  // under the route's form. Routes naming the same bucket then find the same state.
  if (const auto bucket = response.header("X-RateLimit-Bucket"); bucket && !bucket->empty()) {
    bucket_of_route_[route.key] = *bucket;
  }
  const auto remaining = header_number(response, "X-RateLimit-Remaining");
  const auto reset_after = header_number(response, "X-RateLimit-Reset-After");
  // Without either number there is nothing to store, and no empty state is created.
  if (!remaining && !reset_after) return;
  BucketState& state = buckets_[state_key_locked(route)];
  const auto now = options_.now();
  state.used = now;
  if (remaining) state.remaining = static_cast<int>(*remaining);
  // Counted from our own clock at arrival, so a clock that differs from Discord's does not matter.
  if (reset_after) state.reset = now + from_seconds(*reset_after);
}

kit::HttpResponse RestClient::send_once(const Route& route, const RestBody& body,
                                        const std::optional<std::string>& reason) {
  kit::HttpRequest request;
  request.method = route.method;
  request.url = options_.base_url + route.path;
  request.query = body.query;
  request.timeouts = options_.timeouts;
  // A redirect is not followed, which keeps the Authorization header on the configured address.
  request.follow_redirects = false;
  {
    // The lock covers just the reading of the token and is released before the network call, so a
    // slow answer does not hold up other threads.
    std::lock_guard lock(mutex_);
    if (token_.empty()) throw LoginFailure("Der Bot ist nicht bei Discord angemeldet.");
    request.headers.emplace_back("Authorization", "Bot " + token_);
  }
  request.headers.emplace_back("User-Agent", kUserAgent);
  request.max_body_bytes = kMaxAnswerBytes;
  // Must come after the options' timeouts are copied in, since that assignment would overwrite the
  // total.
  request.timeouts.total = kCallDeadline;
  if (reason && !reason->empty()) {
    // Header values cannot carry line breaks or arbitrary Unicode; percent-encoding turns "ü" into
    // "%C3%BC".
    request.headers.emplace_back("X-Audit-Log-Reason", kit::percent_encode_path_segment(*reason));
  }
  if (!body.files.empty()) {
    // The JSON part is sent even when the caller gave no JSON, then as an empty object.
    request.multipart.push_back(
        {"payload_json", "", kit::dump_python(body.json.value_or(kit::Json::object())), {}});
    for (std::size_t i = 0; i < body.files.size(); ++i) {
      // The number in files[n] is what an attachment's "id" in the JSON refers to, so both lists
      // must have the same order.
      request.multipart.push_back(
          {"files[" + std::to_string(i) + "]", body.files[i].filename, body.files[i].data, {}});
    }
  } else if (body.json) {
    request.set_json(*body.json);
  }
  try {
    return kit::HttpSession::for_this_thread().send(request);
  } catch (const kit::HttpError& error) {
    // Does not return, so no path leaves the function without a response.
    raise_transport(error);
  }
}

kit::Json RestClient::request(const Route& route, const RestBody& body,
                              const std::optional<std::string>& reason) {
  // Counts the sends of this request: with 5 retries it goes out at most six times, and a sixth
  // 429 is thrown as an HTTPException.
  for (int attempt = 0;; ++attempt) {
    for (;;) {
      Clock::duration wait;
      {
        std::lock_guard lock(mutex_);
        if (refused_) throw LoginFailure(kTokenRefusedText);
        const auto now = options_.now();
        // Checked anew after each sleep, because another thread may have used the freed slot or a
        // global pause may have begun.
        wait = pending_wait_locked(route, now);
        if (wait <= Clock::duration::zero()) {
          take_slot_locked(route, now);
          break;
        }
      }
      // Rounded up: a rest of 0.3 ms cut to 0 would make this loop spin.
      options_.wait(std::chrono::ceil<std::chrono::milliseconds>(wait));
    }
    const kit::HttpResponse response = send_once(route, body, reason);
    if (response.status == 401) {
      bool first = false;
      {
        std::lock_guard lock(mutex_);
        // Several requests can get a 401 side by side; only the one that flips the flag reports
        // it.
        first = !refused_;
        refused_ = true;
      }
      // Called without the lock, so the callback may itself use methods that take mutex_, such as
      // clear_token.
      if (first && options_.on_unauthorized) options_.on_unauthorized();
      throw LoginFailure(kTokenRefusedText);
    }
    {
      std::lock_guard lock(mutex_);
      // Comes before the 429 handling, which may need the bucket name learned here to find the
      // right state.
      note_headers_locked(route, response);
      if (response.status == 429) {
        const auto parsed = kit::parse_json(response.body);
        // The header is the fallback and a number in the body takes precedence; with neither, the
        // wait is one second.
        double retry_after = header_number(response, "Retry-After").value_or(1.0);
        bool global = response.header("X-RateLimit-Global").has_value() ||
                      response.header("X-RateLimit-Scope").value_or("") == "global";
        if (parsed && parsed->is_object()) {
          if (const auto it = parsed->find("retry_after"); it != parsed->end() && it->is_number()) {
            retry_after = it->get<double>();
          }
          if (const auto it = parsed->find("global"); it != parsed->end() && it->is_boolean()) {
            global = global || it->get<bool>();
          }
        }
        const auto until = options_.now() + from_seconds(retry_after);
        if (global) {
          global_until_ = std::max(global_until_, until);
        } else {
          BucketState& state = buckets_[state_key_locked(route)];
          state.remaining = 0;
          // Keeps the later moment: the headers of this same answer may already have set a reset
          // beyond retry_after.
          state.reset = std::max(state.reset, until);
        }
      }
    }
    // No sleep here. The next round finds the pause just stored and waits through the usual check.
    if (response.status == 429 && attempt < options_.max_rate_limit_retries) continue;
    if (response.status >= 400) raise_error(response);
    // Callers get a JSON null for an empty answer and must not expect an object.
    if (response.status == 204 || response.body.empty()) return nullptr;
    auto parsed = kit::parse_json(response.body);
    if (!parsed) throw DiscordError("Discord hat eine unlesbare Antwort geschickt.");
    return std::move(*parsed);
  }
}

}  // namespace kd::discord::net
