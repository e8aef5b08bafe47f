#pragma once

// The studio's only client of the remote control server. Clients are cheap: most actions build
// one with from_saved_config for a single operation on a worker thread. Every request of a call
// goes over the calling thread's pooled session (kept-alive connections), so one client may also
// be used from several threads at once.
//
// Endpoint operations are thin: they build a path (each value one encoded segment, see
// kit::percent_encode_path_segment), a query, a body and a time-out, and hand them to _request
// (JSON answers) or _request_bytes (raw bodies). Time-outs, repeats of reading requests, the one
// token refresh after a 401 and the German error texts are all handled there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/http.hpp"
#include "kit/json.hpp"
#include "link/remote_config.hpp"
#include "link/remote_errors.hpp"
#include "link/retry_policy.hpp"

namespace kd::link {

// A number of seconds (5.0 s to connect, this long to read), or a connect and read pair.
struct RequestTimeout {
  RequestTimeout(double seconds) : read(seconds) {}  // NOLINT(google-explicit-constructor)
  RequestTimeout(double connect_seconds, double read_seconds)
      : connect(connect_seconds), read(read_seconds) {}

  std::optional<double> connect;
  double read;
};

// The optional parts of one request.
struct RequestOptions {
  // Query parameters in this order; leave out what has no value.
  kit::QueryParams params;
  // Sent as "application/json" (non-ASCII escaped) when neither `data` nor `files` is given.
  std::optional<kit::Json> json;
  // A ready body, sent as is (give its Content-Type in `headers`); wins over `json`.
  std::optional<std::string> data;
  // A multipart form, which wins over both; a part with `file` is read from its start on every
  // send.
  std::vector<kit::MultipartPart> files;
  kit::HttpHeaders headers;
  std::optional<RequestTimeout> timeout;
};

// One Discord server as the bot status lists it.
struct RemoteGuild final {
  std::uint64_t id = 0;
  std::string name;
  std::int64_t member_count = 0;
  std::int64_t channel_count = 0;
  std::int64_t role_count = 0;

  // From one entry of the status answer's "guilds"; missing counts are 0, an id may be text.
  static RemoteGuild from_json(const kit::Json& entry);
};

// The process-wide record of whether the server answered lately.
struct ConnectionState {
  std::optional<bool> online;                  // nothing before the first request
  int failures = 0;                            // failed requests since the last answered one
  std::optional<std::string> last_success_at;  // UTC ISO-8601 with microseconds
  std::string last_error;

  kit::Json to_json() const;
};

class RemoteControlClient final {
 public:
  static constexpr double DEFAULT_TIMEOUT = 18.0;
  static constexpr double CONNECT_TIMEOUT = 5.0;
  static constexpr double PUBLIC_TIMEOUT = 20.0;
  static const RetryPolicy RETRY_POLICY;

  // The address passes normalize_control_url (kit::ValueError); both tokens are trimmed and an
  // empty token is a RemoteControlError. Without a session, each call uses the calling thread's
  // pooled one.
  RemoteControlClient(std::string_view url, std::string_view token,
                      std::string_view refresh_token = {},
                      std::optional<RemoteControlConfig> config = std::nullopt,
                      double timeout = DEFAULT_TIMEOUT,
                      std::shared_ptr<kit::HttpSession> session = nullptr);
  RemoteControlClient(RemoteControlClient&& other) noexcept;
  RemoteControlClient& operator=(RemoteControlClient&& other) noexcept;
  RemoteControlClient(const RemoteControlClient&) = delete;
  RemoteControlClient& operator=(const RemoteControlClient&) = delete;
  ~RemoteControlClient() = default;

  // This device's stored session, else the legacy key of the saved user name.
  static RemoteControlClient from_saved_config();

  const std::string& url() const { return url_; }
  std::string token() const;
  std::string refresh_token() const;
  std::optional<RemoteControlConfig> config() const;
  double timeout() const { return timeout_; }

  // --- transport ---------------------------------------------------------------------------------

  // The decoded JSON object of the answer.
  kit::Json _request(std::string_view method, std::string_view path,
                     const RequestOptions& options = {});
  // The raw body of the answer ("Accept: */*"); `timeout` is the read time-out.
  std::string _request_bytes(std::string_view method, std::string_view path,
                             const RequestOptions& options = {});
  // Without token and without refresh (sign-in, registration, refresh, update descriptor); a
  // single time-out number (default 20 s) counts for connecting and reading alike.
  static kit::Json _public_request(std::string_view url, std::string_view method,
                                   std::string_view path, RequestOptions options = {});
  // True when the client now holds a newer access token: adopted from another thread's refresh,
  // or fetched with the refresh token.
  bool _refresh_session(std::string_view failed_access_token = {});
  static kit::Json _decode_response(const kit::HttpResponse& response);
  static kit::HttpSession& _pooled_session();
  static void _mark_connection(bool online, std::string_view detail = {});
  static ConnectionState connection_state();

  // Replaces the pause between attempts (tests); nullptr restores real sleeping.
  static void set_retry_pause(std::function<void(double seconds)> pause);
  // Back to the start values (online unknown, no failures); for tests.
  static void reset_connection_state();

  // --- sign-in and session (no token; to the saved address) --------------------------------------

  // Stores the session unless the answer asks for a second factor. `remember` changes nothing
  // here; it is the session manager's business.
  static kit::Json login(std::string_view login, std::string_view password, bool remember = true,
                         std::string_view second_factor = {});
  // "register" is a keyword.
  static kit::Json register_(std::string_view username, std::string_view display_name,
                             std::string_view email, std::string_view password);
  // The typed user name is saved (not sent) when the profile has none.
  static kit::Json exchange_emergency_token(std::string_view username, std::string_view token);
  static kit::Json start_discord_login();
  // Stores the session under "result" when the flow is "completed".
  static kit::Json poll_discord_login(std::string_view flow_id, std::string_view poll_token);
  // Saves the tokens of a sign-in answer; an incomplete answer stores nothing.
  static kit::Json _store_auth_result(const RemoteControlConfig& config, const kit::Json& payload);

  // --- session and account (with token) ----------------------------------------------------------

  kit::Json start_discord_link();
  kit::Json session_info();
  kit::Json account_sessions();
  kit::Json revoke_account_session(std::string_view session_id);
  kit::Json revoke_other_sessions();
  kit::Json change_password(std::string_view current_password, std::string_view new_password);
  kit::Json unlock(std::string_view password);
  kit::Json two_factor_status();
  kit::Json setup_two_factor();
  kit::Json confirm_two_factor(std::string_view code);
  kit::Json disable_two_factor(std::string_view code, std::string_view password = {});

 private:
  kit::HttpSession& session() const;
  kit::Json request_json(std::string_view method, std::string_view path,
                         const RequestOptions& options, bool repeat);
  std::string request_bytes(std::string_view method, std::string_view path,
                            const RequestOptions& options, bool repeat);
  void adopt(const std::pair<std::string, std::string>& tokens);

  std::string url_;
  double timeout_ = DEFAULT_TIMEOUT;
  std::shared_ptr<kit::HttpSession> session_;
  // Guards the fields a refresh changes, for callers that share one client between threads.
  mutable std::mutex state_mutex_;
  std::string token_;
  std::string refresh_token_;
  std::optional<RemoteControlConfig> config_;
};

}  // namespace kd::link
