/*
 * Keeps technical accounts, webhooks, recorded sandbox events and an activity log in one JSON
 * document, checks account tokens against it and sends events to the webhooks. A change takes the
 * mutex, loads the document, edits that copy, adds a log entry and saves; the helpers ending in
 * _locked rely on the caller to hold the mutex. An edit is lost unless save_locked follows it.
 * Slow work such as name lookups and webhook requests runs outside the mutex, so dispatch loads
 * the document again after each target. Token rate limiting lives in memory, apart from the
 * document.
 */
#include "records/integrations/integration_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/http.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::records::integrations {

namespace {

constexpr const char* kNameAndScope = "Name und mindestens ein erlaubter Scope sind erforderlich.";
constexpr const char* kDamaged = "Die Integrationsdatei ist beschädigt.";
constexpr const char* kAccountMissing = "Technisches Konto nicht gefunden.";
constexpr const char* kRateLimited = "Rate-Limit fuer dieses technische Konto erreicht.";
constexpr const char* kNeedsHttps =
    "Produktive Webhooks muessen eine gueltige HTTPS-Adresse verwenden.";
constexpr const char* kBadSandboxUrl = "Ungueltige Sandbox-Adresse.";
constexpr const char* kNoEvents = "Mindestens ein Ereignis ist erforderlich.";
constexpr const char* kNotPublic = "Webhook-Ziele muessen oeffentlich erreichbar sein.";
constexpr const char* kUnresolved = "Webhook-Ziel konnte nicht sicher aufgeloest werden.";
constexpr const char* kPrivateTarget = "Private oder lokale Webhook-Ziele sind nicht erlaubt.";

constexpr std::string_view kTokenPrefix = "kdint_";
constexpr std::size_t kTokenBytes = 42;
// Length of the token tail stored in clear as token_hint. authenticate() cuts a presented token to
// this length and compares it with the stored hint, so accounts created under another length would
// no longer match.
constexpr std::size_t kHintLength = 8;
// The count is not stored with the account. Changing it makes every stored hash differ from the
// newly derived one, so existing tokens would stop working.
constexpr int kHashIterations = 240000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kNameLength = 160;
constexpr std::size_t kEventLength = 160;
// Oldest entries go first once the log grows past this; successful logins are logged too and use
// up the same room.
constexpr std::size_t kLogLimit = 3000;
constexpr std::size_t kWorkspaceLogs = 300;
constexpr std::int64_t kDefaultRateLimit = 60;
// A request counts against its account until it is this old.
constexpr auto kRateWindow = std::chrono::seconds(60);
constexpr auto kDeliveryTimeout = std::chrono::milliseconds(8000);
constexpr std::size_t kDeliveryAnswerBytes = 64 * 1024;
constexpr const char* kSigningKeyVariable = "KAVODRELL_WEBHOOK_SIGNING_SECRET";
constexpr const char* kUserAgent = "KavoDrell-Core/10.0.0";

std::string text_field(const kit::Json& record, std::string_view key) {
  return common::text_of(common::member(record, key));
}

// Works on its own copy, so the caller's record keeps its salt and hash. The token_hint stays in,
// which lets a person tell tokens apart.
kit::Json public_account(kit::Json account) {
  account.erase("salt");
  account.erase("token_hash");
  return account;
}

// The salt is the raw bytes, not the hex text kept in the account; a caller holding a stored
// account must decode it first.
std::string token_hash(std::string_view token, std::string_view salt) {
  return kit::pbkdf2_hmac_sha256_hex(token, salt, kHashIterations);
}

// Whether the account may be tried at all at `now`: not revoked, with a hash, and an expiry that
// reads as a time after now (a final "Z" is UTC, no offset is UTC, a date alone is its midnight).
bool usable(const kit::Json& account, kit::TimePoint now) {
  if (!text_field(account, "revoked_at").empty()) return false;
  if (text_field(account, "token_hash").empty()) return false;
  const std::string expires_at = text_field(account, "expires_at");
  // No expiry text means the account does not expire.
  if (expires_at.empty()) return true;
  const std::optional<kit::TimePoint> expiry = kit::parse_iso_utc(expires_at);
  // An expiry that cannot be parsed refuses the account, and one equal to now has already passed.
  return expiry && *expiry > now;
}

// The limit is read defensively because the file may hold anything: 0 or -5 becomes 1, while a
// missing value, a text or a fraction becomes the default of 60.
std::int64_t stored_rate_limit(const kit::Json& account) {
  const kit::Json& value = common::member(account, "rate_limit_per_minute");
  return value.is_number_integer() ? std::max<std::int64_t>(1, value.get<std::int64_t>())
                                   : kDefaultRateLimit;
}

// The scheme of a URL text as URL parsers read it ("" when there is none), lower case.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(scheme.front())) return {};
  for (const char c : scheme) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return kit::ascii_lower(scheme);
}

// The match is exact, including case; there are no wildcards, and entries that are not strings are
// passed over.
bool lists_event(const kit::Json& webhook, std::string_view event) {
  const kit::Json& events = common::member(webhook, "events");
  if (!events.is_array()) return false;
  return std::any_of(events.begin(), events.end(),
                     [&](const kit::Json& item) { return item.is_string() && item == event; });
}

// The test for whether an event goes to a webhook. dispatch() applies it twice, when picking
// targets and again before recording the result.
bool receives(const kit::Json& webhook, std::string_view event) {
  return webhook.is_object() && kit::truthy(common::member(webhook, "active")) &&
         lists_event(webhook, event);
}

std::string signing_key() {
  const char* key = std::getenv(kSigningKeyVariable);
  return key != nullptr ? std::string(key) : std::string();
}

// Sorted by the case-folded name; equal names keep their file order.
kit::Json sorted_by_name(const kit::Json& records, kit::Json (*view)(kit::Json)) {
  // The rows point into records, which must stay unchanged until the views are built. Entries that
  // are not objects are left out.
  std::vector<std::pair<std::string, const kit::Json*>> rows;
  for (const kit::Json& record : records) {
    if (record.is_object()) rows.emplace_back(kit::casefold(text_field(record, "name")), &record);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  kit::Json out = kit::Json::array();
  for (const auto& row : rows) out.push_back(view(*row.second));
  return out;
}

kit::Json as_is(kit::Json record) { return record; }

}  // namespace

// Looks only at the scopes copied in when the token was authenticated. A later change or
// revocation of the account does not reach a principal already handed out.
bool TechnicalPrincipal::has_scope(std::string_view scope) const {
  return std::find(scopes_.begin(), scopes_.end(), scope) != scopes_.end();
}

IntegrationStore::IntegrationStore(std::filesystem::path path, const kit::Clock& clock,
                                   const kit::MonotonicClock& monotonic,
                                   const kit::HostResolver& resolver, kit::FileSystem& file_system)
    : path_(std::move(path)),
      clock_(clock),
      monotonic_(monotonic),
      resolver_(resolver),
      file_system_(file_system) {}

// The document used as the starting shape when loading. log_locked() appends to "logs" and the
// other methods index the three objects by id, so these types must stay as they are.
kit::Json IntegrationStore::empty() {
  return {{"version", 1},
          {"accounts", kit::Json::object()},
          {"webhooks", kit::Json::object()},
          {"sandbox_events", kit::Json::object()},
          {"logs", kit::Json::array()}};
}

// Fixed text returned as part of workspace(). The paths and scopes are written out by hand here
// and do not follow SCOPES or the routes.
kit::Json IntegrationStore::documentation() {
  return {
      {"base", "/api/v1/integrations"},
      {"authentication", "Authorization: Bearer kdint_..."},
      {"endpoints",
       {{{"method", "GET"}, {"path", "/api/v1/integrations/status"}, {"scope", "status.read"}},
        {{"method", "POST"}, {"path", "/api/v1/integrations/events"}, {"scope", "events.write"}}}},
      {"webhook_signature", "X-KavoDrell-Signature: HMAC-SHA256"},
  };
}

kit::Json IntegrationStore::load_locked() const {
  return common::load_checked_document(file_system_, path_, empty(), kDamaged);
}

void IntegrationStore::save_locked(const kit::Json& document) const {
  common::save_document(file_system_, path_, document, kit::TempName::AppendTmp);
}

// Wall-clock time for stored stamps. The rate limit uses the monotonic clock instead, so that
// setting the system time neither stretches nor empties a window.
std::string IntegrationStore::now() const { return kit::iso_utc_trimmed(clock_.now()); }

// Changes only the document in memory; the caller must still save it. This way the entry and the
// change it describes reach the file in the same write.
void IntegrationStore::log_locked(kit::Json& document, std::string_view integration_id,
                                  std::string_view action, std::string_view result,
                                  std::string_view actor) const {
  kit::Json& logs = document["logs"];
  logs.push_back({{"id", kit::uuid4_hex()},
                  {"integration_id", integration_id},
                  {"action", action},
                  {"result", result},
                  {"actor", actor},
                  {"at", now()}});
  // Drops from the front, where the oldest entries are: with 3001 entries one is removed, leaving
  // 3000.
  if (logs.size() > kLogLimit) {
    logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(logs.size() - kLogLimit));
  }
}

kit::Json IntegrationStore::workspace() {
  kit::Json document;
  {
    std::lock_guard lock(mutex_);
    // Only the load needs the mutex; sorting and copying work on this private copy.
    document = load_locked();
  }
  kit::Json scopes = kit::Json::array();
  for (const std::string_view scope : SCOPES) scopes.push_back(scope);
  const kit::Json& logs = document["logs"];
  kit::Json recent = kit::Json::array();
  const std::size_t shown = std::min(logs.size(), kWorkspaceLogs);
  // Entries are appended in time order, so reading from the end gives the newest first: with 5
  // entries the indexes are 4, 3, 2, 1, 0.
  for (std::size_t i = 0; i < shown; ++i) recent.push_back(logs[logs.size() - 1 - i]);
  return {{"api_version", "v1"},
          {"scopes", std::move(scopes)},
          {"accounts", sorted_by_name(document["accounts"], public_account)},
          {"webhooks", sorted_by_name(document["webhooks"], as_is)},
          {"logs", std::move(recent)},
          {"documentation", documentation()}};
}

kit::Json IntegrationStore::create_account(std::string_view name, const kit::Json& scopes,
                                           std::string_view expires_at, std::string_view actor,
                                           const kit::Json& rate_limit) {
  const std::string clean_name(kit::strip(name));
  // Unknown scopes and values that are not strings are dropped without an error, and a duplicate
  // counts once. Creation fails only when nothing is left.
  std::set<std::string> granted;
  if (scopes.is_array()) {
    for (const kit::Json& scope : scopes) {
      if (scope.is_string() && common::contains(SCOPES, scope.get_ref<const std::string&>())) {
        granted.insert(scope.get<std::string>());
      }
    }
  }
  if (clean_name.empty() || granted.empty()) throw kit::ValueError(kNameAndScope);
  std::int64_t limit = common::whole_number(rate_limit, kDefaultRateLimit);
  // Zero stands for the default, not for "no requests": 0 becomes 60, -5 becomes 1 and 1000
  // becomes 600.
  if (limit == 0) limit = kDefaultRateLimit;
  limit = std::clamp<std::int64_t>(limit, 1, 600);

  // The token, its salt and the costly derivation are made before the mutex is taken, so other
  // calls do not wait for them.
  const std::string token = std::string(kTokenPrefix) + kit::token_urlsafe(kTokenBytes);
  const std::string salt = kit::random_bytes(kSaltBytes);
  kit::Json account = {
      {"id", kit::uuid4_hex()},
      {"name", common::cut(clean_name, kNameLength)},
      {"scopes", granted},
      {"expires_at", expires_at},
      {"revoked_at", ""},
      {"token_hint", token.substr(token.size() - kHintLength)},
      {"token_hash", token_hash(token, salt)},
      {"salt", kit::hex_encode(salt)},
      {"rate_limit_per_minute", limit},
      {"created_by", actor},
      {"created_at", now()},
      {"last_used_at", ""},
  };
  {
    std::lock_guard lock(mutex_);
    kit::Json document = load_locked();
    const std::string id = account["id"].get<std::string>();
    document["accounts"][id] = account;
    log_locked(document, id, "account.created", "success", actor);
    save_locked(document);
  }
  kit::Json answer = public_account(std::move(account));
  // The one time the full token is handed out. The file holds just its hash, salt and last eight
  // characters, so a lost token cannot be read back and needs a new account.
  answer["token"] = token;
  return answer;
}

// The account stays in the file with its name and history, but both the revocation time and the
// emptied hash make usable() refuse it. Revoking it again sets a new time and adds another log
// entry.
kit::Json IntegrationStore::revoke_account(std::string_view account_id, std::string_view actor) {
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  kit::Json& accounts = document["accounts"];
  const auto found = accounts.find(account_id);
  if (found == accounts.end() || !found->is_object()) throw kit::ValueError(kAccountMissing);
  (*found)["revoked_at"] = now();
  (*found)["token_hash"] = "";
  const kit::Json account = *found;
  log_locked(document, account_id, "account.revoked", "success", actor);
  save_locked(document);
  return public_account(account);
}

// Finds the account by prefix, usability and hint, and only then derives the hash. Returns nullopt
// when no account matches, but throws PermissionError when the token is right and its rate limit
// is used up, so callers must handle both outcomes.
std::optional<TechnicalPrincipal> IntegrationStore::authenticate(std::string_view token) {
  if (token.substr(0, kTokenPrefix.size()) != kTokenPrefix) return std::nullopt;
  // Only an account with this hint can match, so a wrong token costs no derivation per account.
  const std::string_view hint =
      token.size() > kHintLength ? token.substr(token.size() - kHintLength) : token;

  // Held from load to save, because a successful login writes last_used_at and a log entry back.
  // It also covers rate_windows_.
  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  const kit::TimePoint current = clock_.now();
  for (auto& [key, account] : document["accounts"].items()) {
    if (!account.is_object() || !usable(account, current)) continue;
    if (text_field(account, "token_hint") != hint) continue;
    std::string salt;
    try {
      salt = kit::hex_decode(text_field(account, "salt"));
    } catch (const kit::ValueError&) {
      continue;  // a damaged salt can match no token
    }
    // The comparison takes the same time wherever the first difference lies, so its duration does
    // not tell how much of a hash was right.
    if (!kit::constant_time_equals(token_hash(token, salt), text_field(account, "token_hash"))) {
      continue;
    }

    // The id field names the account, with the document key as a fallback. The same id picks the
    // rate window and goes into the log and the principal.
    const std::string id = account.contains("id") ? text_field(account, "id") : key;
    std::deque<kit::MonotonicTimePoint>& window = rate_windows_[id];
    // A sliding window: entries 60 seconds old or older leave at the front, and the rest are
    // counted. With a limit of 60, the 61st request inside a minute is refused, and a place is
    // free again once the oldest entry is exactly 60 seconds old.
    const kit::MonotonicTimePoint checked = monotonic_.now();
    while (!window.empty() && checked - window.front() >= kRateWindow) window.pop_front();
    if (static_cast<std::int64_t>(window.size()) >= stored_rate_limit(account)) {
      // Thrown before the push and the save, so a refused request uses up no place, leaves
      // last_used_at alone and is not logged.
      throw kit::PermissionError(kRateLimited);
    }
    window.push_back(checked);

    account["last_used_at"] = now();
    const std::string name = text_field(account, "name");
    std::vector<std::string> scopes;
    for (const kit::Json& scope : common::member(account, "scopes")) {
      scopes.push_back(common::text_of(scope));
    }
    log_locked(document, id, "account.authenticated", "success", name);
    save_locked(document);
    return TechnicalPrincipal(id, name, std::move(scopes));
  }
  return std::nullopt;
}

// Creates a webhook, or replaces the one stored under webhook_id whole, except for who created it
// and when. An id that is not in the file yet is used for a new webhook. Nothing is stored until
// the address and events have been accepted.
kit::Json IntegrationStore::save_webhook(const kit::Json& value, std::string_view actor,
                                         std::string_view webhook_id) {
  const std::string url(kit::strip(common::text_of(common::member(value, "url"))));
  // Sandbox is the default: a live webhook needs an object with "sandbox" explicitly set to a
  // false value.
  const bool sandbox = !value.is_object() || !value.contains("sandbox") ||
                       kit::truthy(common::member(value, "sandbox"));
  if (!sandbox) {
    // The host exactly as a delivery will reach it.
    kit::UrlParts parts;
    try {
      parts = kit::parse_url(url);
    } catch (const kit::HttpError&) {
      throw kit::ValueError(kNeedsHttps);
    }
    if (parts.scheme != "https" || parts.host.empty()) throw kit::ValueError(kNeedsHttps);
    try {
      // Resolves the name before the mutex is taken, so a slow lookup holds up no other call.
      // deliver() repeats the check at each send, since the name may point elsewhere by then.
      kit::check_public_host(parts.host, parts.port, resolver_,
                             {.allow_loopback = trust_.allow_loopback});
    } catch (const kit::PublicTargetError& error) {
      // Turns each refusal reason into the message shown to the user; the rethrow after the switch
      // is for a reason that has no case here.
      switch (error.reason()) {
        case kit::TargetRefusal::InvalidUrl:
          throw kit::ValueError(kNeedsHttps);
        case kit::TargetRefusal::NotPublicName:
          throw kit::ValueError(kNotPublic);
        case kit::TargetRefusal::Unresolved:
          throw kit::ValueError(kUnresolved);
        case kit::TargetRefusal::NotGlobal:
          throw kit::ValueError(kPrivateTarget);
      }
      throw;
    }
  } else if (!url.empty()) {
    // A sandbox webhook is not contacted, so its address may be empty, and a given one needs only
    // an http or https scheme. The host is not looked up.
    const std::string scheme = scheme_of(url);
    if (scheme != "http" && scheme != "https") throw kit::ValueError(kBadSandboxUrl);
  }

  // Sorted and without duplicates, so ["b", "a", "b"] is stored as ["a", "b"]. A value that is not
  // an array counts as no events and is refused below.
  std::set<std::string> events;
  const kit::Json& given_events = common::member(value, "events");
  if (given_events.is_array()) {
    for (const kit::Json& event : given_events) {
      events.insert(common::cut(common::text_of(event), kEventLength));
    }
  }
  if (events.empty()) throw kit::ValueError(kNoEvents);

  std::string name(kit::strip(common::text_of(common::member(value, "name"))));
  if (name.empty()) name = "Webhook";
  // Active unless told otherwise, so leaving the field out when replacing a paused webhook
  // switches it on again.
  const bool active = !value.contains("active") || kit::truthy(common::member(value, "active"));
  const std::string id = webhook_id.empty() ? kit::uuid4_hex() : std::string(webhook_id);

  std::lock_guard lock(mutex_);
  kit::Json document = load_locked();
  const std::string at = now();
  kit::Json webhook = {
      {"id", id},
      {"name", common::cut(name, kNameLength)},
      {"url", url},
      {"events", events},
      {"sandbox", sandbox},
      {"active", active},
      {"updated_by", actor},
      {"updated_at", at},
      {"created_by", actor},
      {"created_at", at},
  };
  // A replaced webhook keeps its first creator and creation time; only the updated_ fields show
  // this change.
  const kit::Json& stored = common::member(document["webhooks"], id);
  if (stored.is_object()) {
    webhook["created_by"] = common::member(stored, "created_by");
    webhook["created_at"] = common::member(stored, "created_at");
  }
  document["webhooks"][id] = webhook;
  log_locked(document, id, "webhook.saved", "success", actor);
  save_locked(document);
  return webhook;
}

// Sends one request and returns the HTTP status, or nullopt when the target was refused or no
// usable answer came. It touches no document, and dispatch() calls it without the mutex because it
// may take seconds.
std::optional<long> IntegrationStore::deliver(const kit::Json& webhook,
                                              const std::string& delivery_id,
                                              std::string_view event, const std::string& body,
                                              const std::string& signature) const {
  kit::HttpRequest request;
  request.method = "POST";
  request.url = text_field(webhook, "url");
  request.body = body;
  request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"User-Agent", kUserAgent},
                     {"X-KavoDrell-Event", std::string(event)},
                     {"X-KavoDrell-Delivery", delivery_id},
                     {"X-KavoDrell-Signature", signature}};
  request.timeouts = {kDeliveryTimeout, kDeliveryTimeout};
  // The whole delivery, however slowly the target answers; the name was resolved before.
  request.timeouts.total = trust_.deadline;
  // Only the status counts: a little of the answer is read and thrown away, never all of it.
  request.max_body_bytes = kDeliveryAnswerBytes;
  request.ca_file = trust_.ca_file;
  try {
    // Checked once more right before the send, and then reached only at the checked addresses,
    // so a name that resolves elsewhere by now can lead the request nowhere else.
    kit::pin_to(request, kit::check_public_url(request.url, resolver_,
                                               {.allow_loopback = trust_.allow_loopback}));
    return kit::HttpSession::for_this_thread().send(request).status;
  } catch (const kit::PublicTargetError&) {
    return std::nullopt;
  } catch (const kit::HttpError& error) {
    // The answer went past 64 KiB, but its status had already arrived, and that is what decides
    // the delivery.
    if (error.kind() == kit::HttpErrorKind::TooLarge) return error.status();
    return std::nullopt;
  }
}

// Runs in three steps: pick the targets under the mutex, send without it, then take it again for
// each target to record the result. Each target is saved on its own, so results already recorded
// survive an error at a later one.
kit::Json IntegrationStore::dispatch(std::string_view event, const kit::Json& body,
                                     std::string_view actor) {
  // One text serves as fingerprint source, signed message and request body, so a receiver can
  // check the signature over the exact bytes it gets. Sorted keys make {"b":1,"a":2} and
  // {"a":2,"b":1} give the same fingerprint.
  const std::string canonical = kit::dump_python(body, {.sort_keys = true, .ensure_ascii = false});
  const std::string fingerprint = kit::sha256_hex(canonical);
  const std::string key = signing_key();
  const std::string signature = key.empty() ? "unconfigured" : kit::hmac_sha256_hex(key, canonical);

  std::vector<std::pair<std::string, kit::Json>> targets;  // by id, in file order
  {
    std::lock_guard lock(mutex_);
    kit::Json document = load_locked();
    for (auto& [id, webhook] : document["webhooks"].items()) {
      // Moves the webhook out of a local copy that is never saved, so the file keeps its record.
      if (receives(webhook, event)) targets.emplace_back(id, std::move(webhook));
    }
  }

  kit::Json deliveries = kit::Json::array();
  for (const auto& [webhook_id, webhook] : targets) {
    const bool sandbox = kit::truthy(common::member(webhook, "sandbox"));
    kit::Json delivery = {
        {"id", kit::uuid4_hex()},
        {"webhook_id", webhook_id},
        {"event", event},
        {"status", sandbox ? "sandbox_recorded" : "pending"},
        {"payload_fingerprint", fingerprint},
        {"signature", signature},
        {"created_at", now()},
        {"http_status", nullptr},
    };
    if (!sandbox) {
      const std::optional<long> status =
          deliver(webhook, delivery["id"].get<std::string>(), event, canonical, signature);
      // Any status below 400 counts: 204 is "delivered" and 404 is "failed", both with their
      // http_status. Without an answer the delivery is "failed" and http_status stays null.
      delivery["status"] = status && *status < 400 ? "delivered" : "failed";
      if (status) delivery["http_status"] = *status;
    }

    // The webhook may have been changed while the request was under way.
    std::lock_guard lock(mutex_);
    kit::Json document = load_locked();
    // If the webhook has meanwhile been removed, switched off or no longer lists the event, the
    // result is neither logged nor returned, even when the request has gone out. The list returned
    // can therefore be shorter than the list of targets.
    if (!receives(common::member(document["webhooks"], webhook_id), event)) continue;
    if (sandbox) {
      // A separate copy takes the body, so the payload goes into the stored sandbox event but not
      // into the returned delivery.
      kit::Json recorded = delivery;
      recorded["body"] = body;
      document["sandbox_events"][delivery["id"].get<std::string>()] = std::move(recorded);
    }
    log_locked(document, webhook_id, "webhook.dispatch", delivery["status"].get<std::string>(),
               actor);
    save_locked(document);
    deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

}  // namespace kd::records::integrations
