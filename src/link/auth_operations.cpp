// Sign-in, session and account operations of RemoteControlClient.

#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "link/remote_client.hpp"
#include "link/remote_detail.hpp"
#include "link/worker_pool.hpp"

namespace kd::link {

using kit::Json;

namespace {

RequestOptions with_body(Json body) {
  RequestOptions options;
  options.json = std::move(body);
  return options;
}

// The public calls all go to the saved address with the sign-in time-out.
Json public_post(const RemoteControlConfig& config, std::string_view path, Json body) {
  RequestOptions options = with_body(std::move(body));
  options.timeout = RemoteControlClient::PUBLIC_TIMEOUT;
  return RemoteControlClient::_public_request(config.url(), "POST", path, std::move(options));
}

// Runs the revokes of abandoned sessions: no window or dialog owns them, as the sign-in that got
// the answer may be gone before its session is ended; only the process's end breaks them off.
WorkerPool& abandon_pool() {
  static WorkerPool pool(2);
  return pool;
}

// Without the caller's own claim, a session is taken only while the stored session is still the
// one of the request's start: a sign-out (or another sign-in) meanwhile has ended what asked.
SessionClaim claim_or_unchanged(const SessionClaim& claim) {
  // The caller's claim replaces the generation check and is not combined with it, so it alone
  // decides.
  if (claim) return claim;
  // The generation is read now and compared when the claim is asked: 7 here and 8 by then makes it
  // fail.
  return [began = session_generation()] { return session_generation() == began; };
}

}  // namespace

// Ends a session that the server granted but that is not taken here, with a client built from just
// the address and the new access token. It returns without waiting, and exceptions are swallowed
// both in the worker and while queueing, so they never reach the sign-in.
void RemoteControlClient::_abandon_session(std::string_view url, const Json& payload) {
  try {
    const std::string access = detail::text_of(payload, "access_token");
    if (kit::strip(access).empty()) return;
    // The worker may run after the caller's url and payload are gone, so the lambda owns copies of
    // both strings.
    abandon_pool().start([url = std::string(url), access] {
      try {
        // Without the saved connection: nothing is refreshed, nothing stored or cleared.
        RemoteControlClient(url, access).logout_current();
      } catch (...) {
        // The server lets a session it could not be told about run out.
      }
    });
  } catch (...) {
  }
}

// Last step of login, register_, exchange_emergency_token and poll_discord_login: checks that the
// answer is complete, asks the claim, then saves. The payload comes back whether the session was
// saved or abandoned, so the return value does not tell the two apart.
Json RemoteControlClient::_store_auth_result(const RemoteControlConfig& config, const Json& payload,
                                             bool remember, const SessionClaim& claim) {
  const auto user = payload.is_object() ? payload.find("user") : payload.end();
  const std::string access = detail::text_of(payload, "access_token");
  const std::string refresh = detail::text_of(payload, "refresh_token");
  // is_object is tested first, so user is dereferenced only after a real find. Incomplete answers
  // throw before the claim is asked and before anything is written.
  if (!payload.is_object() || user == payload.end() || !user->is_object() || access.empty() ||
      refresh.empty()) {
    throw RemoteControlError("Die Anmeldung lieferte keine vollständige Sitzung.");
  }
  if (claim && !claim()) {
    _abandon_session(config.url(), payload);
    return payload;
  }
  const std::string username = detail::text_of(*user, "username");
  // The account names carry the device id: the state goes where the tokens will.
  const RemoteControlConfig target =
      config.device_id().empty()
          ? RemoteControlConfig(config.url(), config.username(), kit::uuid4(), config.device_name())
          : config;
  SavedSessionState state;
  state.remembered = remember;
  target.save_session_state(state);
  // The name the server reports wins; the one in target stands in when the answer has none.
  target.save_session(access, refresh, username.empty() ? target.username() : username);
  return payload;
}

// An answer with two_factor_required comes back as a normal return, not an exception, so callers
// must look for that field before they take the sign-in as done.
Json RemoteControlClient::login(std::string_view login, std::string_view password, bool remember,
                                std::string_view second_factor, const SessionClaim& claim) {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  // Has to come before the request: read after it, the generation would already include a sign-out
  // made while the server was answering.
  const SessionClaim taken = claim_or_unchanged(claim);
  Json answer = public_post(config, "/v1/auth/login",
                            {{"login", login},
                             {"password", password},
                             {"second_factor", second_factor},
                             {"device_id", config.device_id()},
                             {"device_name", config.device_name()}});
  // A second factor is still missing: no session yet, nothing to store.
  if (detail::truthy(answer.value("two_factor_required", Json(false)))) return answer;
  return _store_auth_result(config, answer, remember, taken);
}

Json RemoteControlClient::register_(std::string_view username, std::string_view display_name,
                                    std::string_view email, std::string_view password,
                                    const SessionClaim& claim) {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  const SessionClaim taken = claim_or_unchanged(claim);
  Json answer = public_post(config, "/v1/auth/register",
                            {{"username", username},
                             {"display_name", display_name},
                             {"email", email},
                             {"password", password},
                             {"device_id", config.device_id()},
                             {"device_name", config.device_name()}});
  // Registration offers no choice here: the new session is stored as remembered.
  return _store_auth_result(config, answer, true, taken);
}

Json RemoteControlClient::exchange_emergency_token(std::string_view username,
                                                   std::string_view token, bool remember,
                                                   const SessionClaim& claim) {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  const SessionClaim taken = claim_or_unchanged(claim);
  Json answer = public_post(
      config, "/v1/auth/legacy/exchange",
      {{"token", token}, {"device_id", config.device_id()}, {"device_name", config.device_name()}});
  // The typed name is not sent to the server. It only serves _store_auth_result as the fallback: "
  // anna " is saved as "anna" when the answer's user carries no username.
  const RemoteControlConfig typed(config.url(), std::string(kit::strip(username)),
                                  config.device_id(), config.device_name());
  return _store_auth_result(typed, answer, remember, taken);
}

// Stores no session and needs no claim; the session arrives later through poll_discord_login.
Json RemoteControlClient::start_discord_login() {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  return public_post(config, "/v1/auth/discord/start",
                     {{"mode", "login"},
                      {"device_id", config.device_id()},
                      {"device_name", config.device_name()}});
}

// Makes one poll; repeating it is up to the caller. The default claim reads the generation anew at
// each call and so spans a single poll; a caller who wants the whole flow covered passes its own.
Json RemoteControlClient::poll_discord_login(std::string_view flow_id, std::string_view poll_token,
                                             bool remember, const SessionClaim& claim) {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  const SessionClaim taken = claim_or_unchanged(claim);
  Json answer =
      public_post(config, "/v1/auth/discord/poll/" + kit::percent_encode_path_segment(flow_id),
                  {{"poll_token", poll_token}});
  if (detail::text_of(answer, "status") == "completed") {
    const auto result = answer.find("result");
    // A completed answer without a result becomes an empty object, which _store_auth_result
    // rejects with its error instead of a silent success.
    _store_auth_result(config, result != answer.end() ? *result : Json::object(), remember, taken);
  }
  return answer;
}

// Goes through _request of this client, unlike start_discord_login, which posts through the public
// route. config() may find no saved connection; the device fields are then sent as empty strings.
Json RemoteControlClient::start_discord_link() {
  const std::optional<RemoteControlConfig> saved = config();
  return _request("POST", "/v1/auth/discord/start",
                  with_body({{"mode", "link"},
                             {"device_id", saved ? saved->device_id() : std::string()},
                             {"device_name", saved ? saved->device_name() : std::string()}}));
}

// This and the methods below hand the server's answer back as it is and write nothing to the saved
// session themselves.
Json RemoteControlClient::session_info() { return _request("GET", "/v1/session"); }

Json RemoteControlClient::account_sessions() { return _request("GET", "/v1/auth/sessions"); }

// Encoding keeps an id with a slash inside its one path segment, so it cannot name another route.
Json RemoteControlClient::revoke_account_session(std::string_view session_id) {
  return _request("DELETE", "/v1/auth/sessions/" + kit::percent_encode_path_segment(session_id));
}

Json RemoteControlClient::revoke_other_sessions() {
  return _request("POST", "/v1/auth/sessions/revoke-all", with_body({{"keep_current", true}}));
}

Json RemoteControlClient::change_password(std::string_view current_password,
                                          std::string_view new_password) {
  return _request(
      "POST", "/v1/auth/password",
      with_body({{"current_password", current_password}, {"new_password", new_password}}));
}

Json RemoteControlClient::unlock(std::string_view password) {
  return _request("POST", "/v1/auth/unlock", with_body({{"password", password}}));
}

Json RemoteControlClient::two_factor_status() { return _request("GET", "/v1/auth/2fa"); }

Json RemoteControlClient::setup_two_factor() { return _request("POST", "/v1/auth/2fa/setup"); }

Json RemoteControlClient::confirm_two_factor(std::string_view code) {
  return _request("POST", "/v1/auth/2fa/confirm", with_body({{"code", code}}));
}

// Takes both the code and the password, whereas confirm_two_factor sends the code alone.
Json RemoteControlClient::disable_two_factor(std::string_view code, std::string_view password) {
  return _request("POST", "/v1/auth/2fa/disable",
                  with_body({{"code", code}, {"password", password}}));
}

}  // namespace kd::link
