#pragma once

// The server's record of operational evidence (jobs, circuit breakers, backups, restore drills,
// offline conflicts, capacity samples, alerts, long-term-support checks, maintenance windows) and
// the two gates computed from it. A gate is green only on recorded evidence: nothing is assumed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/file_lock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/reliability/system_probe.hpp"

namespace kd::records::reliability {

inline constexpr std::array<std::string_view, 5> JOB_STATES = {"failed", "queued", "running",
                                                               "cancelled", "completed"};
inline constexpr std::array<std::string_view, 5> CONFLICT_STATES = {"open", "local", "merged",
                                                                    "remote", "discarded"};
inline constexpr std::array<std::string_view, 6> LTS_CHECKS = {
    "backup", "restore", "storage", "security", "migration", "api_contract"};

// How many capacity samples the document keeps (one day at five-minute intervals).
inline constexpr std::size_t kMaxMetricSamples = 288;

class ReliabilityStore final {
 public:
  explicit ReliabilityStore(std::filesystem::path root,
                            const kit::Clock& clock = kit::system_clock(),
                            kit::FileSystem& file_system = kit::real_file_system(),
                            SystemProbe& probe = real_system_probe());

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path() const { return root_ / "reliability.json"; }

  static kit::Json empty();

  // Returns the live job with the same idempotency key instead of queueing a second one.
  kit::Json enqueue(std::string_view kind, const kit::Json& payload, std::string_view actor,
                    std::string_view idempotency_key = {});
  kit::Json finish_job(std::string_view job_id, bool succeeded, std::string_view detail,
                       std::string_view actor);
  // Opens after three failures in a row; only a recorded success closes it again.
  kit::Json record_circuit(std::string_view name, bool succeeded, std::string_view detail = {});
  kit::Json record_backup(const kit::Json& backup, std::string_view actor);
  kit::Json record_restore_drill(const kit::Json& drill, std::string_view actor);
  kit::Json create_conflict(std::string_view entity, std::string_view entity_id,
                            std::int64_t base_revision, const kit::Json& local,
                            const kit::Json& remote, std::string_view actor);
  kit::Json resolve_conflict(std::string_view conflict_id, std::string_view resolution,
                             const kit::Json& merged, std::string_view actor);
  kit::Json capture_metrics(const std::filesystem::path& data_root);
  kit::Json record_lts_check(std::string_view name, bool passed, std::string_view evidence,
                             std::string_view actor);
  kit::Json schedule_maintenance(std::string_view title, std::string_view starts_at,
                                 std::int64_t duration_minutes, std::string_view actor);

  // The whole document with its collections as sorted lists and both gates; takes a first sample
  // when there is none yet.
  kit::Json workspace(const std::filesystem::path& data_root);
  // Over `document`, or the stored one when it is not given.
  kit::Json gate_status(const std::optional<kit::Json>& document = std::nullopt);
  kit::Json lts_gate_status(const std::optional<kit::Json>& document = std::nullopt);

 private:
  kit::Json load_locked();
  void save_locked(const kit::Json& document);
  // Puts `record` under `key` in the collection `name` and saves the document, under the lock.
  void store_record(const char* name, const std::string& key, const kit::Json& record);
  kit::Json reliability_gate(const kit::Json& document) const;
  static kit::Json lts_gate(const kit::Json& document);

  std::filesystem::path root_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  SystemProbe& probe_;
  // Between processes too: the evidence recorder writes beside the server, and neither may lose
  // the other's record.
  kit::RecursiveFileMutex mutex_;
};

}  // namespace kd::records::reliability
