#pragma once

// Technical integrations: accounts under which outside systems call the association's server
// (bearer tokens kept only as PBKDF2 hashes, scopes, rate limits), and the outgoing webhooks that
// receive the association's events, signed with HMAC-SHA256. Sandbox webhooks only record what
// they would have received; live ones are posted over HTTPS, to public addresses only.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "kit/public_address.hpp"

namespace kd::records::integrations {

// The scopes an account may hold, sorted. The store checks none of them itself: the caller asks
// the principal.
inline constexpr std::array<std::string_view, 7> SCOPES = {
    "events.write", "members.read", "orvane.read",     "orvane.write",
    "social.read",  "status.read",  "webhooks.manage",
};

// What a successful token check yields.
class TechnicalPrincipal final {
 public:
  TechnicalPrincipal(std::string account_id, std::string name, std::vector<std::string> scopes)
      : account_id_(std::move(account_id)), name_(std::move(name)), scopes_(std::move(scopes)) {}

  const std::string& account_id() const noexcept { return account_id_; }
  const std::string& name() const noexcept { return name_; }
  const std::vector<std::string>& scopes() const noexcept { return scopes_; }
  // Compared exactly.
  bool has_scope(std::string_view scope) const;

 private:
  std::string account_id_;
  std::string name_;
  std::vector<std::string> scopes_;
};

class IntegrationStore final {
 public:
  // Touches no file. `monotonic` times the rate window, `resolver` the public-target check.
  explicit IntegrationStore(std::filesystem::path path,
                            const kit::Clock& clock = kit::system_clock(),
                            const kit::MonotonicClock& monotonic = kit::monotonic_clock(),
                            const kit::HostResolver& resolver = kit::system_resolver(),
                            kit::FileSystem& file_system = kit::real_file_system());

  IntegrationStore(const IntegrationStore&) = delete;
  IntegrationStore& operator=(const IntegrationStore&) = delete;

  static kit::Json empty();
  // The fixed description of the technical API.
  static kit::Json documentation();

  // {api_version, scopes, accounts, webhooks, logs (the last 300, newest first), documentation};
  // accounts without salt and hash.
  kit::Json workspace();

  // The public account with `token`, which is handed out here only; the store keeps its hash.
  // `rate_limit` is read as a whole number (null or 0: 60), then held between 1 and 600.
  kit::Json create_account(std::string_view name, const kit::Json& scopes,
                           std::string_view expires_at, std::string_view actor,
                           const kit::Json& rate_limit = 60);
  kit::Json revoke_account(std::string_view account_id, std::string_view actor);
  // The principal of a valid, unexpired account whose token this is; nothing otherwise. Throws
  // kit::PermissionError when the account has used up its rate limit for this minute.
  std::optional<TechnicalPrincipal> authenticate(std::string_view token);

  // `value`: {url, sandbox (default true), events, name, active (default true)}. A live
  // webhook's address must be https and pass the public-target check.
  kit::Json save_webhook(const kit::Json& value, std::string_view actor,
                         std::string_view webhook_id = {});
  // Sends the event to every active webhook that lists it and answers the deliveries recorded.
  // The signing key is KAVODRELL_WEBHOOK_SIGNING_SECRET, read at every call.
  kit::Json dispatch(std::string_view event, const kit::Json& body,
                     std::string_view actor = "system");

 private:
  friend class IntegrationStoreTestSeam;  // tests only: reach a local HTTPS server

  struct DeliveryTrust {
    bool allow_loopback = false;
    std::optional<std::filesystem::path> ca_file;
    // The longest one delivery may take once its target's name is resolved.
    std::chrono::milliseconds deadline{8000};
  };

  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;
  void log_locked(kit::Json& document, std::string_view integration_id, std::string_view action,
                  std::string_view result, std::string_view actor) const;
  std::string now() const;
  // The HTTP status of the answer, or nothing for a refused target or a failed request.
  std::optional<long> deliver(const kit::Json& webhook, const std::string& delivery_id,
                              std::string_view event, const std::string& body,
                              const std::string& signature) const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  const kit::MonotonicClock& monotonic_;
  const kit::HostResolver& resolver_;
  kit::FileSystem& file_system_;
  DeliveryTrust trust_;
  std::mutex mutex_;
  // Times of the accepted token checks per account id, for this instance only.
  std::map<std::string, std::deque<kit::MonotonicTimePoint>> rate_windows_;
};

}  // namespace kd::records::integrations
