#pragma once

// The association's data-protection records (retention rules, consents, privacy requests, subject
// exports, recertification of sensitive roles, external reviews) with an append-only audit chain:
// each entry carries its predecessor's hash and a keyed hash of itself, so later edits, removals
// and insertions show.

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::security_center {

// The predecessor of the first entry; writing and verifying use the same value.
inline constexpr std::string_view AUDIT_GENESIS =
    "0000000000000000000000000000000000000000000000000000000000000000";

inline constexpr std::array<std::string_view, 4> REQUEST_TYPES = {"access", "deletion",
                                                                  "correction", "restriction"};
// The statuses a privacy request can be given after "received".
inline constexpr std::array<std::string_view, 5> DECISION_STATUSES = {
    "approved", "rejected", "verified", "completed", "in_progress"};
// The roles a recertification reviews.
inline constexpr std::array<std::string_view, 6> SENSITIVE_ROLES = {
    "admin", "board", "press", "moderator", "secretary", "treasurer"};
// The environment keys the secret inventory reports on; values are never kept.
inline constexpr std::array<std::string_view, 6> SECRET_NAMES = {"DISCORD_TOKEN",
                                                                 "DISCORD_CLIENT_SECRET",
                                                                 "META_ACCESS_TOKEN",
                                                                 "KAVODRELL_CONTROL_ADMIN_TOKEN",
                                                                 "KAVODRELL_WEBHOOK_SIGNING_SECRET",
                                                                 "SMTP_PASSWORD"};

// Without this variable (or with it empty) entries are hashed, but not sealed with a key.
inline constexpr const char* AUDIT_KEY_VARIABLE = "KAVODRELL_SECURITY_AUDIT_KEY";

class SecurityCenterStore final {
 public:
  explicit SecurityCenterStore(std::filesystem::path folder,
                               const kit::Clock& clock = kit::system_clock(),
                               kit::FileSystem& file_system = kit::real_file_system());

  std::filesystem::path records_path() const { return folder_ / "security-center.json"; }
  std::filesystem::path audit_path() const { return folder_ / "security-audit.jsonl"; }

  static kit::Json empty();

  // Appends one entry to the chain and returns it.
  kit::Json audit(std::string_view actor, std::string_view action, std::string_view entity_id,
                  const kit::Json& detail = nullptr);
  // `valid`, `entries`, `sealed`, `error`: walks the whole chain under the key in force now. The
  // chain also fails when it lacks the entry of the records' latest change (a power cut took it).
  kit::Json verify_chain();

  // `accounts`: the server's account records; `sessions_by_user`: user name -> list of sessions.
  kit::Json workspace(const kit::Json& accounts, const kit::Json& sessions_by_user);
  kit::Json save_retention(std::string_view category, std::int64_t days,
                           std::string_view legal_basis, std::string_view actor);
  kit::Json record_consent(std::string_view subject, std::string_view purpose, bool granted,
                           std::string_view source, std::string_view actor);
  kit::Json create_privacy_request(std::string_view type, std::string_view subject,
                                   std::string_view description, std::string_view actor);
  kit::Json decide_privacy_request(std::string_view request_id, std::string_view status,
                                   std::string_view note, std::string_view actor);
  // Returned to the caller only; the records keep nothing but the audit entry.
  kit::Json create_subject_export(const kit::Json& account, const kit::Json& portal,
                                  std::string_view actor);
  kit::Json start_recertification(std::string_view name, const kit::Json& accounts,
                                  std::string_view due_date, std::string_view actor);
  kit::Json decide_recertification(std::string_view campaign_id, std::string_view username,
                                   std::string_view decision, std::string_view actor);
  kit::Json attest_external_review(std::string_view reviewer, std::string_view reference,
                                   std::string_view reviewed_at, std::string_view actor);
  // Over `document`, or the stored one when it is not given.
  kit::Json gate_status(const std::optional<kit::Json>& document = std::nullopt);

 private:
  kit::Json load_locked();
  void save_locked(const kit::Json& document);
  // Puts `record` under `key` in the collection `name`, saves the document and audits the change
  // (`action` on `key` with `detail`), under the lock.
  void store_record(const char* name, const std::string& key, const kit::Json& record,
                    std::string_view actor, std::string_view action, const kit::Json& detail);
  // Appends one entry; with `document`, the changed records, which are saved first.
  kit::Json audit_locked(kit::Json* document, std::string_view actor, std::string_view action,
                         std::string_view entity_id, const kit::Json& detail);
  // verify_chain against the entry that `document` names as its latest change's.
  kit::Json verify_chain_locked(const kit::Json& document);
  // `chain`: the result of verify_chain for this call.
  kit::Json gate_locked(const kit::Json& document, const kit::Json& chain);

  std::filesystem::path folder_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  std::recursive_mutex mutex_;
};

}  // namespace kd::records::security_center
