/*
 * Sends requests to the control server and turns the answers into Json, raw bytes or a
 * RemoteControlError. A signed request copies the current token, adds it to the headers and goes
 * through send_with_attempts, which repeats transient failures and keeps the shared connection
 * record; downloads are sent without such repeats and leave the record alone. A 401 can lead to
 * _refresh_session, which lets one token exchange at a time run on a worker thread, after which
 * the request is repeated once with the new token. Public requests, the exchange among them, carry
 * no access token.
 */
#include "link/remote_client.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <random>
#include <utility>

#include "core/application/app_info.hpp"
#include "core/logging/logger.hpp"
#include "core/session/session_manager.hpp"
#include "kit/cancel.hpp"
#include "kit/clock.hpp"
#include "kit/text.hpp"
#include "link/remote_detail.hpp"
#include "link/worker_pool.hpp"

namespace kd::link {

using kit::Json;

const RetryPolicy RemoteControlClient::RETRY_POLICY{};

namespace {

// Both are openings to which the error's own text is appended. The first is used for a transient
// failure that may not be repeated any more, the second for any other client failure.
struct FailureTexts {
  const char* exhausted;
  const char* unreachable;
};

constexpr FailureTexts kControlTexts{
    "VPS-Steuerung ist nach mehreren Versuchen nicht erreichbar: ",
    "VPS-Steuerung nicht erreichbar: ",
};
constexpr FailureTexts kSignInTexts{
    "KavoDrell-Anmeldung ist nach mehreren Versuchen nicht erreichbar: ",
    "KavoDrell-Anmeldung nicht erreichbar: ",
};

std::recursive_mutex& _connection_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// One refresh exchange at a time in the process. The client that meets an expired token takes the
// slot and hands it to the exchange, which gives it back when it ends: a caller broken off
// meanwhile leaves at once, and the next one waits for the exchange (then adopts its tokens)
// instead of sending the retired refresh token again.
class RefreshSlot final {
 public:
  // Waits only as long as this thread's work is wanted.
  void acquire() {
    const std::stop_token stop = kit::CancelScope::current();
    std::unique_lock lock(mutex_);
    // The wait answers the predicate's value, so false means that a stop was requested while the
    // slot was still taken. A slot that is free is granted even to a stopped thread; the stop then
    // shows at its next wait.
    if (!changed_.wait(lock, stop, [this] { return !busy_; })) throw kit::Cancelled();
    busy_ = true;
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    // All waiters are woken, but the predicate is tested again under the mutex, so one of them
    // takes the slot and the others go back to sleep.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // A flag is used instead of a held mutex because the slot changes hands: it is taken on the
  // caller's thread and usually released on the worker's, and a std::mutex must be unlocked by the
  // thread that locked it.
  bool busy_ = false;
};

RefreshSlot& refresh_slot() {
  static RefreshSlot slot;
  return slot;
}

// The taken slot, given back when its last holder ends (also a job that never ran).
class SlotHold final {
 public:
  // When acquire() throws kit::Cancelled, the object was never built and its destructor does not
  // run. A caller that gave up waiting thus cannot release a slot held by somebody else.
  SlotHold() { refresh_slot().acquire(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  ~SlotHold() { refresh_slot().release(); }
};

// One exchange's outcome, waited for by the client that started it.
struct RefreshExchange {
  // Guards the fields below, which the worker writes and the waiting client reads. The results
  // must be in place before finish() is called, because the client looks at them as soon as
  // finished is true.
  std::mutex mutex;
  std::condition_variable_any finished_changed;
  bool finished = false;
  std::optional<std::pair<std::string, std::string>> tokens;
  std::optional<RemoteControlConfig> config;
  std::exception_ptr error;

  void finish() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    finished_changed.notify_all();
  }
};

// Not stopped by any page: only the process's end breaks off an exchange under way.
WorkerPool& refresh_pool() {
  // The single thread is enough, since the refresh slot admits one exchange at a time.
  static WorkerPool pool(1);
  return pool;
}

ConnectionState& _connection_state() {
  static ConnectionState state;
  return state;
}

std::mutex& pause_mutex() {
  static std::mutex lock;
  return lock;
}

std::function<void(double)>& pause_override() {
  static std::function<void(double)> pause;
  return pause;
}

// Ends early with kit::Cancelled when the thread's work is stopped meanwhile.
void pause_for(double seconds) {
  // The function is copied under the lock and called after it is released. A long pause therefore
  // blocks nobody, and a pause that itself calls set_retry_pause() does not deadlock.
  std::function<void(double)> pause;
  {
    std::lock_guard lock(pause_mutex());
    pause = pause_override();
  }
  if (pause) {
    pause(seconds);
    // A pause that was set from outside may return without noticing a stop, so the stop is checked
    // here before the next attempt.
    kit::throw_if_cancelled();
  } else {
    kit::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds)));
  }
}

std::mutex& observer_mutex() {
  static std::mutex lock;
  return lock;
}

std::function<void(const kit::HttpRequest&)>& send_observer() {
  static std::function<void(const kit::HttpRequest&)> observer;
  return observer;
}

void observe(const kit::HttpRequest& request) {
  std::function<void(const kit::HttpRequest&)> observer;
  {
    std::lock_guard lock(observer_mutex());
    observer = send_observer();
  }
  // Called outside the lock, as with the pause. The observer sees the finished request, headers
  // included, once before each attempt, so a request sent three times is reported three times.
  if (observer) observer(request);
}

double draw_jitter() {
  // Each thread has its own generator, so drawing needs no lock. The result lies between 0 and
  // 0.12 and is handed to the retry policy along with the attempt's number.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 0.12)(generator);
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return out;
}

kit::HttpTimeouts timeouts_of(const std::optional<RequestTimeout>& given, double fallback,
                              double connect_for_single) {
  // Without a given timeout the fallback is the read wait. A given one always supplies the read
  // wait but may leave out the connect wait: a read of 180 alone gives 180 for reading and
  // connect_for_single for connecting.
  if (!given) return kit::HttpTimeouts::seconds(connect_for_single, fallback);
  return kit::HttpTimeouts::seconds(given->connect.value_or(connect_for_single), given->read);
}

// The pooled session's default headers, then the caller's (which win), then the body.
kit::HttpRequest build_request(std::string_view base, std::string_view method,
                               std::string_view path, const RequestOptions& options,
                               kit::HttpTimeouts timeouts) {
  kit::HttpRequest request;
  request.method = upper(method);
  request.url = std::string(base) + std::string(path);
  request.query = options.params;
  request.timeouts = timeouts;
  request.headers = {
      {"User-Agent", "KavoDrell-Studio/" + std::string(core::AppInfo::VERSION)},
      {"Accept", "application/json"},
      {"Connection", "keep-alive"},
  };
  for (const auto& [name, value] : options.headers) kit::set_header(request.headers, name, value);
  // At most one kind of body is sent: files come before raw data, and raw data before json.
  // Options that set both files and json would lose the json without an error.
  if (!options.files.empty()) {
    request.multipart = options.files;
  } else if (options.data) {
    request.body = *options.data;
  } else if (options.json) {
    request.body = kit::dump_python(*options.json, {.sort_keys = false, .ensure_ascii = true});
    // A Content-Type from the caller stays. The header is filled in for the json branch only;
    // whoever passes raw data has to name its type, as _portal_json_request does.
    if (!kit::find_header(request.headers, "Content-Type")) {
      kit::set_header(request.headers, "Content-Type", "application/json");
    }
  }
  return request;
}

// "8 MB" for whole mebibytes, else the bytes.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  // 8388608 bytes read "8 MB", while one byte more reads "8388609 Bytes", so the limit shown to
  // the user is never rounded.
  if (bytes >= kMegabyte && bytes % kMegabyte == 0) {
    return std::to_string(bytes / kMegabyte) + " MB";
  }
  return std::to_string(bytes) + " Bytes";
}

// An answer beyond the request's cap: the server did answer, so nothing blames the connection.
[[noreturn]] void fail_too_large(const kit::HttpRequest& request, std::string_view path) {
  const std::size_t cap = request.max_body_bytes.value_or(0);
  core::Logger::warning("Server-Antwort auf " + request.method + " " + std::string(path) +
                        " ist größer als " + std::to_string(cap) + " Bytes");
  throw RemoteControlError(
      "Die Antwort der VPS-Steuerung ist zu groß (mehr als " + size_text(cap) + ").",
      RemoteErrorKind::Other);
}

// Tries the request as often as its method allows. Any answer marks the connection online;
// `catch_other` turns other client failures into RemoteControlError too. A stopped cancel token
// ends the call with kit::Cancelled, which is no HttpError: it is never repeated, never logged
// and leaves the connection record alone.
kit::HttpResponse send_with_attempts(kit::HttpSession& session, const kit::HttpRequest& request,
                                     std::string_view path, const FailureTexts& texts,
                                     bool catch_other) {
  // The count depends on the method. The loop needs no end condition, because each pass returns,
  // throws or continues with an attempt left. With three attempts there is a pause after the first
  // and the second failure, and the third one throws.
  const int attempts = RemoteControlClient::RETRY_POLICY.attempts_for(request.method);
  for (int attempt = 0;; ++attempt) {
    try {
      observe(request);
      kit::HttpResponse response = session.send(request);
      RemoteControlClient::_mark_connection(true);
      return response;
    } catch (const kit::HttpError& error) {
      // This test must come before the others: the server did answer, so the connection counts as
      // online, and a repeat would only meet the same cap again.
      if (error.kind() == kit::HttpErrorKind::TooLarge) {
        RemoteControlClient::_mark_connection(true);
        fail_too_large(request, path);
      }
      const bool transient = detail::is_transient(error);
      if (transient && attempt + 1 < attempts) {
        pause_for(RemoteControlClient::RETRY_POLICY.delay(attempt, draw_jitter()));
        continue;
      }
      // Here the kit::HttpError leaves as it is, without a log line and without a mark in the
      // connection record. Callers that pass false for catch_other must be ready for that type.
      if (!transient && !catch_other) throw;
      RemoteControlClient::_mark_connection(false, error.what());
      // Method and path only: queries and bodies may carry personal data.
      core::Logger::warning("Server-Anfrage " + request.method + " " + std::string(path) +
                            " fehlgeschlagen: " + error.what());
      throw RemoteControlError(
          (transient ? texts.exhausted : texts.unreachable) + std::string(error.what()),
          transient ? RemoteErrorKind::Transport : RemoteErrorKind::Other);
    }
  }
}

// An empty body or one that is no JSON counts as the empty object.
Json parse_body(const std::string& body) {
  if (body.empty()) return Json::object();
  return kit::parse_json(body).value_or(Json::object());
}

[[noreturn]] void fail_with_status(long status, const Json& payload) {
  // A detail text becomes the message itself, and a detail of another kind, such as a list of
  // field errors, is written out as JSON. Without a usable detail the message is just the status,
  // for example "HTTP 503".
  if (payload.is_object()) {
    const auto found = payload.find("detail");
    if (found != payload.end() && detail::truthy(*found)) {
      throw RemoteControlError(
          found->is_string() ? found->get<std::string>() : kit::dump_python(*found),
          RemoteErrorKind::Refusal);
    }
  }
  throw RemoteControlError("HTTP " + std::to_string(status), RemoteErrorKind::Refusal);
}

}  // namespace

namespace detail {

// Decides both whether a failure may be repeated and whether it is reported as Transport. Other
// kinds, such as an answer that is too large, are not worth a second attempt.
bool is_transient(const kit::HttpError& error) {
  return error.kind() == kit::HttpErrorKind::Timeout ||
         error.kind() == kit::HttpErrorKind::Connection;
}

// A missing key, a value of another type and a non-object all give the empty text, so callers need
// a single check. The token exchange relies on this when it reads the server's answer.
std::string text_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace detail

// --- records
// --------------------------------------------------------------------------------------

RemoteGuild RemoteGuild::from_json(const Json& entry) {
  RemoteGuild guild;
  if (!entry.is_object()) return guild;
  // Counts that are missing or not whole numbers become 0; a value written as 12.0 is a
  // floating-point number in JSON and also gives 0.
  const auto integer = [&](const char* key) -> std::int64_t {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
  };
  // The id may arrive as a number or as text. std::stoull throws for text without a number and for
  // one beyond 64 bits, and both end as 0, which therefore stands for "no usable id".
  if (const auto id = entry.find("id"); id != entry.end()) {
    if (id->is_number_unsigned() || id->is_number_integer()) {
      guild.id = id->get<std::uint64_t>();
    } else if (id->is_string()) {
      try {
        guild.id = std::stoull(id->get<std::string>());
      } catch (const std::exception&) {
        guild.id = 0;
      }
    }
  }
  guild.name = detail::text_of(entry, "name");
  guild.member_count = integer("member_count");
  guild.channel_count = integer("channel_count");
  guild.role_count = integer("role_count");
  return guild;
}

Json ConnectionState::to_json() const {
  Json out = Json::object();
  // Three states are possible: null means that no request has succeeded or failed since the start
  // or the last reset, which is different from false.
  out["online"] = online ? Json(*online) : Json(nullptr);
  out["failures"] = failures;
  out["last_success_at"] = last_success_at ? Json(*last_success_at) : Json(nullptr);
  out["last_error"] = last_error;
  return out;
}

// --- construction
// ---------------------------------------------------------------------------------

RemoteControlClient::RemoteControlClient(std::string_view url, std::string_view token,
                                         std::string_view refresh_token,
                                         std::optional<RemoteControlConfig> config, double timeout,
                                         std::shared_ptr<kit::HttpSession> session)
    : url_(normalize_control_url(url)),
      timeout_(timeout),
      session_(std::move(session)),
      token_(kit::strip(token)),
      refresh_token_(kit::strip(refresh_token)),
      config_(std::move(config)),
      generation_(session_generation()) {
  // The token was stripped on the way in, so a key made of blanks counts as missing too. A client
  // that exists was thus built with a token that is not empty.
  if (token_.empty()) {
    throw RemoteControlError("Kein persönlicher Zugriffsschlüssel gespeichert.",
                             RemoteErrorKind::Other);
  }
}

RemoteControlClient::RemoteControlClient(RemoteControlClient&& other) noexcept {
  *this = std::move(other);
}

RemoteControlClient& RemoteControlClient::operator=(RemoteControlClient&& other) noexcept {
  // Needed for more than speed: without it, assigning a client to itself would lock the same mutex
  // twice in the next line.
  if (this == &other) return *this;
  // Both mutexes are taken together, without deadlock when two threads assign in opposite
  // directions. The mutex itself is not moved; each client keeps its own.
  std::scoped_lock lock(state_mutex_, other.state_mutex_);
  url_ = std::move(other.url_);
  timeout_ = other.timeout_;
  session_ = std::move(other.session_);
  token_ = std::move(other.token_);
  refresh_token_ = std::move(other.refresh_token_);
  config_ = std::move(other.config_);
  generation_ = other.generation_;
  return *this;
}

RemoteControlClient RemoteControlClient::from_saved_config() {
  static constexpr const char* kNoSession =
      "Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden.";
  // The tokens stored on this device belong to the account that last kept its sign-in. A session
  // without a server session of its own (the guest, a local sign-in) must never act with them;
  // before anybody is signed in (the start restoring a remembered session) they are the way in.
  const std::shared_ptr<const core::SessionState> session = core::SessionManager::snapshot();
  if (session->member && (session->guest || session->source != "remote")) {
    throw RemoteControlError(kNoSession, RemoteErrorKind::Other);
  }
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  const StoredSession stored = config.stored_session();
  if (!kit::strip(stored.access).empty()) {
    RemoteControlClient client(config.url(), stored.access, stored.refresh, config);
    // The constructor noted the generation of its own moment. It is replaced by the one read
    // together with the tokens, since a sign-in between the two reads would otherwise pair old
    // tokens with a new session.
    client.generation_ = stored.generation;
    return client;
  }
  if (!config.username().empty()) {
    const std::string key = config.token();
    if (!kit::strip(key).empty()) {
      // This way in has no refresh token of its own. When its key is refused and the stored
      // session offers none either, _refresh_session gives up and the 401 reaches the caller.
      RemoteControlClient client(config.url(), key, {}, config);
      client.generation_ = stored.generation;
      return client;
    }
  }
  throw RemoteControlError(kNoSession, RemoteErrorKind::Other);
}

std::string RemoteControlClient::token() const {
  // Answers a copy, because a refresh on another thread may replace the token at any time.
  std::lock_guard lock(state_mutex_);
  return token_;
}

std::string RemoteControlClient::refresh_token() const {
  std::lock_guard lock(state_mutex_);
  return refresh_token_;
}

std::optional<RemoteControlConfig> RemoteControlClient::config() const {
  std::lock_guard lock(state_mutex_);
  return config_;
}

kit::HttpSession& RemoteControlClient::session() const {
  // A session given to the constructor is used by each thread that calls this client; without one,
  // each thread gets its own. The reference should therefore be fetched anew for a call and not be
  // passed to another thread.
  return session_ ? *session_ : _pooled_session();
}

kit::HttpSession& RemoteControlClient::_pooled_session() {
  return kit::HttpSession::for_this_thread();
}

// --- connection record
// ----------------------------------------------------------------------------

void RemoteControlClient::_mark_connection(bool online, std::string_view detail) {
  std::lock_guard lock(_connection_lock());
  ConnectionState& state = _connection_state();
  if (online) {
    state.online = true;
    state.failures = 0;
    state.last_success_at = kit::now_iso();
    state.last_error.clear();
  } else {
    // The time of the last success stays, so a page can still tell since when there has been no
    // answer. Failures are counted per request that finally failed, not per attempt, and one
    // success sets them back to 0.
    state.online = false;
    state.failures += 1;
    state.last_error = std::string(detail);
  }
}

ConnectionState RemoteControlClient::connection_state() {
  std::lock_guard lock(_connection_lock());
  return _connection_state();
}

void RemoteControlClient::reset_connection_state() {
  std::lock_guard lock(_connection_lock());
  _connection_state() = ConnectionState{};
}

void RemoteControlClient::set_retry_pause(std::function<void(double seconds)> pause) {
  std::lock_guard lock(pause_mutex());
  // An empty function removes the replacement, and pause_for() sleeps for real again.
  pause_override() = std::move(pause);
}

void RemoteControlClient::set_send_observer(
    std::function<void(const kit::HttpRequest& request)> observer) {
  std::lock_guard lock(observer_mutex());
  send_observer() = std::move(observer);
}

// --- requests
// -------------------------------------------------------------------------------------

Json RemoteControlClient::_request(std::string_view method, std::string_view path,
                                   const RequestOptions& options) {
  return request_json(method, path, options, false);
}

Json RemoteControlClient::request_json(std::string_view method, std::string_view path,
                                       const RequestOptions& options, bool repeat) {
  // The copy is kept for the refresh as well: it tells which token was refused, even if another
  // thread has replaced token_ by then.
  const std::string used_token = token();
  kit::HttpRequest request = build_request(url_, method, path, options,
                                           timeouts_of(options.timeout, timeout_, CONNECT_TIMEOUT));
  request.max_body_bytes = options.max_answer_bytes.value_or(MAX_JSON_ANSWER_BYTES);
  // Set after build_request, so headers from the options cannot replace the token or the Accept
  // line.
  kit::set_header(request.headers, "Authorization", "Bearer " + used_token);
  kit::set_header(request.headers, "Accept", "application/json");
  const kit::HttpResponse response =
      send_with_attempts(session(), request, path, kControlTexts, true);
  // The repeat is marked, so a second 401 is decoded as the error it is.
  if (response.status == 401 && !repeat && _refresh_session(used_token)) {
    return request_json(method, path, options, true);
  }
  return _decode_response(response);
}

std::string RemoteControlClient::_request_bytes(std::string_view method, std::string_view path,
                                                const RequestOptions& options) {
  return request_bytes(method, path, options, false);
}

std::string RemoteControlClient::request_bytes(std::string_view method, std::string_view path,
                                               const RequestOptions& options, bool repeat) {
  const std::string used_token = token();
  // Only the read part of a given timeout is used here; the connect wait is CONNECT_TIMEOUT in
  // either case.
  const double read = options.timeout ? options.timeout->read : timeout_;
  kit::HttpRequest request =
      build_request(url_, method, path, options, kit::HttpTimeouts::seconds(CONNECT_TIMEOUT, read));
  request.max_body_bytes = options.max_answer_bytes.value_or(MAX_BODY_ANSWER_BYTES);
  kit::set_header(request.headers, "Authorization", "Bearer " + used_token);
  kit::set_header(request.headers, "Accept", "*/*");
  // The false lets client failures that are not transient through as kit::HttpError, in contrast
  // to request_json, which turns them into RemoteControlError.
  kit::HttpResponse response = send_with_attempts(session(), request, path, kControlTexts, false);
  if (response.status == 401 && !repeat && _refresh_session(used_token)) {
    return request_bytes(method, path, options, true);
  }
  // The body of a success is handed on unparsed; only an error body is read as JSON, to find the
  // server's explanation.
  if (response.status >= 400) fail_with_status(response.status, parse_body(response.body));
  return std::move(response.body);
}

Json RemoteControlClient::_portal_json_request(std::string_view method, std::string_view path,
                                               const Json& payload) {
  RequestOptions options;
  options.data = kit::dump_python(payload, {.sort_keys = false, .ensure_ascii = false});
  options.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  return _request(method, path, options);
}

std::string RemoteControlClient::_download(std::string_view path, const DownloadRequest& request) {
  return download_once(path, request, request.refresh);
}

std::string RemoteControlClient::download_once(std::string_view path,
                                               const DownloadRequest& download, bool may_refresh) {
  const std::string used_token = token();
  RequestOptions options;
  options.params = download.params;
  const double connect = download.timeout.connect.value_or(CONNECT_TIMEOUT);
  kit::HttpRequest request = build_request(
      url_, "GET", path, options, kit::HttpTimeouts::seconds(connect, download.timeout.read));
  request.max_body_bytes = MAX_BODY_ANSWER_BYTES;
  kit::set_header(request.headers, "Authorization", "Bearer " + used_token);
  kit::set_header(request.headers, "Accept", download.accept);
  kit::HttpResponse response;
  try {
    observe(request);
    // Sent directly, so a timeout is not repeated here. The one possible second try is the one
    // after a renewed token.
    response = session().send(request);
  } catch (const kit::HttpError& error) {
    // Downloads leave the shared connection record alone: the monitor judges by its own calls.
    if (error.kind() == kit::HttpErrorKind::TooLarge) fail_too_large(request, path);
    throw RemoteControlError(download.failure_text + error.what(), detail::is_transient(error)
                                                                       ? RemoteErrorKind::Transport
                                                                       : RemoteErrorKind::Other);
  }
  if (response.status == 401 && may_refresh && _refresh_session(used_token)) {
    // The false keeps a second 401 from starting another refresh, so the recursion is at most one
    // level deep.
    return download_once(path, download, false);
  }
  if (response.status >= 400) fail_with_status(response.status, parse_body(response.body));
  return std::move(response.body);
}

Json RemoteControlClient::_public_request(std::string_view url, std::string_view method,
                                          std::string_view path, RequestOptions options) {
  const std::string base = normalize_control_url(url);
  const RequestTimeout timeout = options.timeout.value_or(RequestTimeout(PUBLIC_TIMEOUT));
  // Where no connect wait is given, the read wait serves for both, and not CONNECT_TIMEOUT as in
  // signed requests.
  const kit::HttpTimeouts timeouts =
      kit::HttpTimeouts::seconds(timeout.connect.value_or(timeout.read), timeout.read);
  kit::HttpRequest request = build_request(base, method, path, options, timeouts);
  request.max_body_bytes = MAX_JSON_ANSWER_BYTES;
  // Removes a token that came in with the caller's headers. _refresh_session uses this request as
  // well, at a moment when its access token has just been refused.
  kit::remove_header(request.headers, "Authorization");
  kit::set_header(request.headers, "Accept", "application/json");
  const kit::HttpResponse response =
      send_with_attempts(_pooled_session(), request, path, kSignInTexts, true);
  return _decode_response(response);
}

Json RemoteControlClient::_decode_response(const kit::HttpResponse& response) {
  Json payload = parse_body(response.body);
  // The status is judged before the shape, so an error whose body is a list is still reported with
  // its status and not as an invalid answer. An empty body with a success status becomes {}.
  if (response.status >= 400) fail_with_status(response.status, payload);
  if (!payload.is_object()) {
    throw RemoteControlError("Die VPS-Steuerung lieferte eine ungültige Antwort.",
                             RemoteErrorKind::Other);
  }
  return payload;
}

// --- token refresh
// --------------------------------------------------------------------------------

void RemoteControlClient::adopt(const std::pair<std::string, std::string>& tokens) {
  std::lock_guard lock(state_mutex_);
  token_ = tokens.first;
  refresh_token_ = tokens.second;
}

bool RemoteControlClient::_refresh_session(std::string_view failed_access_token) {
  const std::optional<RemoteControlConfig> saved = config();
  if (!saved) return false;
  // The slot must be taken before the stored tokens are read. Waiting for it means that an
  // exchange under way has ended, so the reads below see what it stored.
  auto hold = std::make_shared<SlotHold>();

  // The tokens stored for this client's session; nothing once another session began.
  const auto own_stored = [this, &saved]() -> std::pair<std::string, std::string> {
    try {
      StoredSession stored = saved->stored_session();
      // The generation tells whose tokens these are. After another sign-in the store holds a
      // different session, and this client must not go on with it.
      if (stored.generation != generation_) return {};
      return {std::move(stored.access), std::move(stored.refresh)};
    } catch (const std::exception&) {
      return {};
    }
  };
  // Another client refreshed while this one waited: its token is the one to use.
  const auto newer_stored = [&](const std::pair<std::string, std::string>& stored) {
    return !stored.first.empty() && stored.first != failed_access_token;
  };

  // The client belongs to a session that is over. Answering false lets the caller report the 401
  // as it is.
  if (generation_ != session_generation()) return false;
  const auto stored = own_stored();
  // Say two clients were refused with token A. The first exchanges it for B; the second, having
  // waited for the slot, finds B stored, adopts it and sends no exchange of its own.
  if (!failed_access_token.empty() && newer_stored(stored)) {
    adopt(stored);
    return true;
  }
  // The stored refresh token comes first because it may be newer than the one this client was
  // built with, which only fills in when none is stored.
  const std::string refresh = !stored.second.empty() ? stored.second : refresh_token();
  if (refresh.empty()) return false;

  auto exchange = std::make_shared<RefreshExchange>();
  // Ends the exchange when the job is done with it, also one broken off or never run at the
  // process's end: the slot first, so the woken caller finds it free.
  struct End {
    std::shared_ptr<RefreshExchange> exchange;
    std::shared_ptr<SlotHold> hold;
    ~End() {
      hold.reset();
      if (exchange) exchange->finish();
    }
  };
  auto end = std::make_shared<End>();
  end->exchange = exchange;
  end->hold = std::move(hold);
  // The job captures values only and not this client, so it can finish and store the new tokens
  // even after the client is gone. Its copy of end is what releases the slot and wakes the waiter,
  // on whichever path the job is left.
  refresh_pool().start(
      [end, exchange, url = url_, refresh, config = *saved, generation = generation_] {
        Json answer;
        try {
          RequestOptions options;
          options.json = Json{{"refresh_token", refresh}};
          options.timeout = PUBLIC_TIMEOUT;
          answer = _public_request(url, "POST", "/v1/auth/refresh", options);
        } catch (const RemoteControlError&) {
          // A refused or failed exchange counts as an answer without tokens. The job then ends at
          // the check below, and the waiting client takes a last look at the store.
          answer = Json::object();
        }
        const std::string access = detail::text_of(answer, "access_token");
        const std::string renewed = detail::text_of(answer, "refresh_token");
        // Both tokens are required. With only one of them nothing is stored, and the pair known so
        // far stays in place.
        if (access.empty() || renewed.empty()) return;
        const Json user = answer.contains("user") ? answer["user"] : Json::object();
        const std::string username = detail::text_of(user, "username");
        try {
          std::optional<RemoteControlConfig> updated = config.renew_session(
              generation, access, renewed, username.empty() ? config.username() : username);
          std::lock_guard lock(exchange->mutex);
          // A sign-out came first: its session stays ended, whatever this answer holds.
          if (updated) {
            exchange->tokens.emplace(access, renewed);
            exchange->config = std::move(updated);
          }
        } catch (...) {
          std::lock_guard lock(exchange->mutex);
          // Carried over to the waiting client, which rethrows it on its own thread.
          exchange->error = std::current_exception();
        }
      });
  // The job holds the slot now, until it ends.
  end.reset();

  {
    std::unique_lock lock(exchange->mutex);
    // False means that this thread was stopped before the exchange finished. Only the waiting
    // ends; the job goes on, and the next client finds its tokens in the store.
    if (!exchange->finished_changed.wait(lock, kit::CancelScope::current(),
                                         [&exchange] { return exchange->finished; })) {
      throw kit::Cancelled();
    }
    if (exchange->error) std::rethrow_exception(exchange->error);
    if (exchange->tokens) {
      // adopt() takes state_mutex_ itself and has released it when it returns, so the lock for the
      // configuration must come after this call and not around it.
      adopt(*exchange->tokens);
      std::lock_guard state(state_mutex_);
      config_ = std::move(exchange->config);
      return true;
    }
  }

  // The exchange brought nothing, but the store may have changed during it. A stored token of the
  // same session that differs from the refused one is still worth the repeat; otherwise false
  // leaves the 401 standing.
  const auto after = own_stored();
  if (newer_stored(after)) {
    adopt(after);
    return true;
  }
  return false;
}

}  // namespace kd::link
