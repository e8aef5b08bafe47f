/*
 * Reads an Instagram account through the Graph API and maps the JSON answers to the bot's own
 * structs. The profile and media calls go through get(), which adds the token, parses the body and
 * checks the status; below it, send() makes the request and turns client errors into
 * kit::ValueError. renew_token calls send() directly, as it passes the token under another
 * parameter name and has a second secret to mask. The base address is shared by the whole process
 * and guarded by a mutex.
 */
#include "bot/social/connectors/instagram.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/errors.hpp"
#include "kit/json_numbers.hpp"

namespace kd::bot::social::connectors {

namespace {

std::mutex& graph_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared string, so callers must hold graph_mutex() for as long as
// they use it.
std::string& graph_url_value() {
  static std::string url = InstagramConnector::DEFAULT_GRAPH_URL;
  return url;
}

// A missing key, a null and a value of another type all give the fallback, so a post without a
// caption does not end the whole listing.
std::string text_or(const kit::Json& object, const char* key, std::string fallback = {}) {
  if (object.is_object() && object.contains(key) && object[key].is_string()) {
    return object[key].get<std::string>();
  }
  return fallback;
}

std::int64_t number_or_zero(const kit::Json& object, const char* key) {
  if (object.is_object() && object.contains(key) && object[key].is_number_integer()) {
    return object[key].get<std::int64_t>();
  }
  return 0;
}

kit::Json field_or_null(const kit::Json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object[key] : kit::Json();
}

// The message of the answer's "error" object, if it has one.
std::string error_message(const kit::Json& answer) {
  if (answer.is_object() && answer.contains("error")) return text_or(answer["error"], "message");
  return {};
}

}  // namespace

// Masks in place: with the secret "xy", "a=xy&b" becomes "a=***&b". The URL-encoded form is
// searched as well, because an error text may quote the request's query.
std::string redact(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // An empty secret would match at every position, and the loop would insert "***" without end.
    if (secret.empty()) continue;
    for (const std::string& form : {secret, kit::form_encode(secret)}) {
      for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at)) {
        text.replace(at, form.size(), "***");
        // Steps over the mask just written. Otherwise a secret such as "*" would be found again
        // inside its own mask and the loop would not finish.
        at += 3;
      }
    }
  }
  return text;
}

// Returns a copy made under the lock, so a later set_graph_url cannot change it in the caller's
// hands.
std::string InstagramConnector::GRAPH_URL() {
  std::lock_guard lock(graph_mutex());
  return graph_url_value();
}

void InstagramConnector::set_graph_url(std::string url) {
  std::lock_guard lock(graph_mutex());
  graph_url_value() = std::move(url);
}

InstagramConnector::InstagramConnector(std::string access_token, std::string ig_user_id,
                                       const kit::Clock& clock)
    : access_token_(std::move(access_token)), ig_user_id_(std::move(ig_user_id)), clock_(&clock) {}

kit::HttpResponse InstagramConnector::send(const std::string& endpoint,
                                           const kit::QueryParams& params,
                                           const std::vector<std::string>& secrets) const {
  kit::HttpRequest request;
  request.url = GRAPH_URL() + endpoint;
  request.query = params;
  request.timeouts = {TIMEOUT, TIMEOUT, DEADLINE};
  request.max_body_bytes = MAX_ANSWER_BYTES;
  try {
    return kit::HttpSession::for_this_thread().send(request);
  } catch (const kit::HttpError& error) {
    // The texts for a time-out and an oversized answer are fixed and need no masking; only the
    // last case passes on the client's own words.
    if (error.kind() == kit::HttpErrorKind::Timeout) {
      throw kit::ValueError("Die Graph API hat nicht rechtzeitig geantwortet.");
    }
    if (error.kind() == kit::HttpErrorKind::TooLarge) {
      throw kit::ValueError("Die Antwort der Graph API ist zu groß und wurde verworfen.");
    }
    throw kit::ValueError("Die Graph API ist nicht erreichbar: " + redact(error.what(), secrets));
  }
}

kit::Json InstagramConnector::get(const std::string& endpoint, kit::QueryParams params) const {
  params.emplace_back("access_token", access_token_);
  const kit::HttpResponse response = send(endpoint, params, {access_token_});
  // Parsed before the status is checked, because the API explains a failure in a JSON body. An
  // error page that is not JSON is therefore reported as invalid JSON, whatever its status.
  std::optional<kit::Json> answer = kit::parse_json(response.body);
  if (!answer) throw kit::ValueError("Die Antwort der Graph API ist kein gültiges JSON.");
  if (response.status != 200) {
    const std::string message = error_message(*answer);
    throw kit::ValueError(message.empty() ? "Unbekannter Fehler"
                                          : redact(message, {access_token_}));
  }
  return std::move(*answer);
}

kit::Json InstagramConnector::get_profile() const {
  // The id is encoded as one path segment, so a "/" or "?" in it cannot change which endpoint is
  // called.
  return get(
      "/" + kit::percent_encode_path_segment(ig_user_id_),
      {{"fields", "id,username,profile_picture_url,followers_count,follows_count,media_count"}});
}

std::vector<models::SocialPost> InstagramConnector::get_recent_media(int limit) const {
  const kit::Json answer =
      get("/" + kit::percent_encode_path_segment(ig_user_id_) + "/media",
          {{"fields",
            "id,caption,media_type,media_url,thumbnail_url,permalink,timestamp,like_count,"
            "comments_count"},
           {"limit", std::to_string(limit)}});
  std::vector<models::SocialPost> posts;
  // An answer without a "data" array counts as an account without posts, not as an error.
  if (!answer.contains("data") || !answer["data"].is_array()) return posts;
  for (const kit::Json& item : answer["data"]) {
    models::SocialPost post;
    post.id = text_or(item, "id");
    post.text = text_or(item, "caption");
    // Without a line break find gives npos and the whole caption becomes the title; "Hallo\nWelt"
    // gives "Hallo". An empty caption, or one that starts with a line break, gets the fixed title
    // below.
    const std::string first_line = post.text.substr(0, post.text.find('\n'));
    post.title = first_line.empty() ? "Instagram Beitrag" : first_line;
    post.media_type = text_or(item, "media_type", "IMAGE");
    const std::string thumbnail = text_or(item, "thumbnail_url");
    // The media_url of a video is the film itself, which an embed cannot show as an image, so the
    // thumbnail goes first. If neither address is there, the image stays unset.
    if (post.media_type == "VIDEO" && !thumbnail.empty()) {
      post.image = thumbnail;
    } else if (item.contains("media_url") && item["media_url"].is_string()) {
      post.image = item["media_url"].get<std::string>();
    }
    post.url = text_or(item, "permalink");
    post.timestamp = text_or(item, "timestamp");
    post.likes = number_or_zero(item, "like_count");
    post.comments = number_or_zero(item, "comments_count");
    posts.push_back(std::move(post));
  }
  return posts;
}

ConnectionTest InstagramConnector::test_connection() const {
  ConnectionTest result;
  // The fields are filled only after get_profile has returned, so a failed test keeps success
  // false and the three values null, with the reason in error.
  try {
    const kit::Json profile = get_profile();
    result.success = true;
    result.username = field_or_null(profile, "username");
    result.followers = field_or_null(profile, "followers_count");
    result.media = field_or_null(profile, "media_count");
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

// Trades the current token for a new one and only returns it: this connector keeps the old token,
// so the caller must store the new one and build a new connector with it.
TokenRenewal InstagramConnector::renew_token(const std::string& app_id,
                                             const std::string& app_secret) const {
  const std::vector<std::string> secrets = {access_token_, app_secret};
  const kit::HttpResponse response = send("/oauth/access_token",
                                          {{"grant_type", "fb_exchange_token"},
                                           {"client_id", app_id},
                                           {"client_secret", app_secret},
                                           {"fb_exchange_token", access_token_}},
                                          secrets);
  std::optional<kit::Json> answer = kit::parse_json(response.body);
  if (!answer) throw kit::ValueError("Die Antwort der Graph API ist kein gültiges JSON.");
  if (response.status != 200) {
    const std::string message = error_message(*answer);
    throw kit::ValueError(message.empty() ? "Token konnte nicht erneuert werden."
                                          : redact(message, secrets));
  }
  // A token lives about 60 days; a lifetime past ten years (1e29 does not even fit a whole
  // number) is no answer to compute an end from.
  constexpr std::int64_t kLongestLifetime = 10LL * 366 * 24 * 60 * 60;
  // The limit comes to 316,224,000 seconds. An absent, fractional or larger value leaves lifetime
  // empty, and the answer is then refused below even if it holds a token.
  const std::optional<std::int64_t> lifetime =
      answer->contains("expires_in")
          ? kit::whole_number((*answer)["expires_in"], 0, kLongestLifetime)
          : std::nullopt;
  if (!answer->contains("access_token") || !(*answer)["access_token"].is_string() || !lifetime) {
    throw kit::ValueError("Die Graph API hat keinen neuen Token geliefert.");
  }
  TokenRenewal renewal;
  renewal.access_token = (*answer)["access_token"].get<std::string>();
  renewal.expires_in = *lifetime;
  // Counted from the moment the answer is handled: an expires_in of 5184000 puts the end 60 days
  // after the clock's present time.
  renewal.expires_at = kit::iso_utc(clock_->now() + std::chrono::seconds(renewal.expires_in));
  return renewal;
}

}  // namespace kd::bot::social::connectors
