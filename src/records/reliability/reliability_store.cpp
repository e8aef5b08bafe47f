/*
 * Keeps the operational records, from jobs and circuits to backups, conflicts and disk samples, in
 * one JSON document and judges readiness from them. A change takes the mutex, loads the whole
 * document, edits it and saves it before letting go, so no other change made through the mutex
 * falls in between. Input is checked before the document is written. The two gates are computed
 * from a given or freshly loaded document and store nothing. The workspace turns one snapshot into
 * sorted lists, adds both gates and takes a first disk sample when there is none.
 */
#include "records/reliability/reliability_store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/gate_checks.hpp"
#include "records/common/values.hpp"
#include "records/reliability/values.hpp"

namespace kd::records::reliability {

namespace fs = std::filesystem;
using detail::cut;
using detail::member;
using detail::text_of;
using detail::truthy;
using detail::whole_number;
using kit::Json;

using common::collection;
using common::contains;

namespace {

constexpr std::string_view kDamaged = "Die Zuverlaessigkeitsdatei ist beschaedigt.";

std::string member_text(const Json& record, std::string_view key) {
  return text_of(member(record, key));
}

// SHA-256 of the evidence: texts by their bytes, anything else by its sorted, ASCII-escaped JSON.
std::string evidence_fingerprint(const Json& evidence) {
  if (evidence.is_string()) {
    return kit::sha256_hex(evidence.get_ref<const std::string&>());
  }
  // Sorting the keys makes the hash independent of member order, so {"a":1,"b":2} and
  // {"b":2,"a":1} give the same fingerprint.
  return kit::sha256_hex(kit::dump_python(evidence, {.sort_keys = true, .ensure_ascii = true}));
}

// For backups and drills the evidence is the given "evidence", else the whole submitted object.
std::string submitted_fingerprint(const Json& submitted) {
  const Json& evidence = member(submitted, "evidence");
  return evidence_fingerprint(truthy(evidence) ? evidence : submitted);
}

// A missing status counts as "failed", so a report that forgets it can't satisfy a gate, which
// looks for "completed". Any other text throws ValueError with the caller's own message.
std::string status_of(const Json& submitted, std::string_view refusal) {
  const Json& given = member(submitted, "status");
  std::string status = truthy(given) ? text_of(given) : "failed";
  if (status != "failed" && status != "completed") {
    throw kit::ValueError(std::string(refusal));
  }
  return status;
}

// Negative counts and sizes are raised to 0, so -5 is stored as 0.
std::int64_t non_negative(const Json& value) {
  return std::max<std::int64_t>(0, whole_number(value));
}

// Whether `recorded_at` lies at most `max_age` before `now`; unreadable times are never fresh.
bool recorded_within(const Json& record, kit::TimePoint now, std::chrono::hours max_age) {
  const Json& recorded = member(record, "recorded_at");
  if (!recorded.is_string()) {
    return false;
  }
  const auto instant = kit::parse_iso_utc(recorded.get_ref<const std::string&>());
  return instant && now - *instant <= max_age;
}

// The record with the greatest "recorded_at" among those `accept` lets through; the first one
// on a tie.
template <typename Accept>
const Json* latest_recorded(const Json& records, Accept accept) {
  const Json* latest = nullptr;
  std::string latest_at;
  if (!records.is_object()) {
    return nullptr;
  }
  for (const auto& record : records) {
    if (!accept(record)) {
      continue;
    }
    std::string at = member_text(record, "recorded_at");
    // Times are compared as text, which gives time order only while they share one format and
    // offset. The records written here all take theirs from kit::now_iso. The strict ">" is what
    // keeps the first record on a tie.
    if (latest == nullptr || at > latest_at) {
      latest = &record;
      latest_at = std::move(at);
    }
  }
  return latest;
}

// The records as a list ordered by the text of `key`, keeping stored order among equals.
Json sorted_list(const Json& records, std::string_view key, bool newest_first) {
  // The rows point into `records`, which must stay unchanged until the copies are made below.
  // Anything but an object gives an empty list.
  std::vector<std::pair<std::string, const Json*>> rows;
  if (records.is_object()) {
    for (const auto& record : records) {
      rows.emplace_back(member_text(record, key), &record);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [newest_first](const auto& a, const auto& b) {
    // Newest first swaps the operands instead of reversing the sorted list, since a reversal would
    // also turn round the stored order of equal rows.
    return newest_first ? b.first < a.first : a.first < b.first;
  });
  Json list = Json::array();
  for (const auto& row : rows) {
    list.push_back(*row.second);
  }
  return list;
}

std::string two_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// The offset of an ISO-8601 text in minutes east of UTC; 0 when it has none.
int offset_minutes(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
    return 0;
  }
  const auto sign_at = text.find_last_of("+-");
  // The date's own hyphens end at index 7; an offset sign stands after the time.
  if (sign_at == std::string_view::npos || sign_at <= 10) {
    return 0;
  }
  std::string digits;
  // Collecting only digits reads "+02:00" and "+0200" alike, both as "0200".
  for (const char c : text.substr(sign_at + 1)) {
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  // An offset of hours alone, such as "+02", has too few digits and counts as 0. The start time is
  // then written in UTC.
  if (digits.size() < 4) {
    return 0;
  }
  // "+02:00" gives 2 * 60 + 0 = 120, and "-05:30" gives 5 * 60 + 30 = 330, negated to -330.
  const int minutes = std::stoi(digits.substr(0, 2)) * 60 + std::stoi(digits.substr(2, 2));
  return text[sign_at] == '-' ? -minutes : minutes;
}

// The start time in ISO-8601 with its own offset kept (+00:00 when it had none), or nullopt.
std::optional<std::string> normalised_start(std::string_view text) {
  const auto instant = kit::parse_iso_utc(text);
  if (!instant) {
    return std::nullopt;
  }
  const int offset = offset_minutes(text);
  // The UTC instant is shifted by the offset to get the local wall time back.
  // "2030-05-01T10:00:00+02:00" is 08:00 in UTC, and 120 minutes more make 10:00 again. The
  // formatter still labels the result as UTC, so that suffix is cut off and the real offset put in
  // its place.
  std::string wall = kit::iso_utc_trimmed(*instant + std::chrono::minutes(offset));
  wall.resize(wall.size() - 6);  // "+00:00"
  char suffix[16];
  // The sign is printed separately, so hours and minutes are taken from the magnitude: -330
  // becomes 330, then 5 and 30, and is written "-05:30". Dividing the negative number would put a
  // minus into both parts.
  const int magnitude = offset < 0 ? -offset : offset;
  std::snprintf(suffix, sizeof suffix, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return wall + suffix;
}

// Holds just the part of an alert that stays fixed. The callers set state, detail and updated_at
// on each pass, so an alert that recurs keeps its first created_at.
Json new_alert(std::string id, std::string kind, std::string title, const std::string& now) {
  return Json{{"id", std::move(id)},
              {"kind", std::move(kind)},
              {"title", std::move(title)},
              {"created_at", now}};
}

}  // namespace

// mutex_ is built from path(), so whatever members path() reads must be declared before mutex_ in
// the class. Initialisation follows the order of declaration, not the order of this list.
ReliabilityStore::ReliabilityStore(fs::path root, const kit::Clock& clock,
                                   kit::FileSystem& file_system, SystemProbe& probe)
    : root_(std::move(root)), clock_(clock), fs_(file_system), probe_(probe), mutex_(path()) {}

// The model of the document: load_locked() hands it to the loader and also derives from it which
// collections must have the right type. The 15 percent reserve is repeated as the fallback in
// capture_metrics() and reliability_gate(), so a new default has to be changed in those places
// too.
Json ReliabilityStore::empty() {
  return Json{
      {"version", 2},
      {"jobs", Json::object()},
      {"circuits", Json::object()},
      {"backup_runs", Json::object()},
      {"restore_drills", Json::object()},
      {"offline_conflicts", Json::object()},
      {"metrics", Json::array()},
      {"alerts", Json::object()},
      {"lts_checks", Json::object()},
      {"maintenance_windows", Json::object()},
      {"capacity_policy", {{"minimum_free_percent", 15}, {"maximum_queue_age_minutes", 30}}}};
}

// The caller must already hold mutex_, and must go on holding it until save_locked() if it means
// to write. Otherwise a change saved in between would be overwritten by the older copy.
Json ReliabilityStore::load_locked() {
  Json document = common::load_document(fs_, path(), empty(), kDamaged);
  // The records and the metrics: one of another type is damage, never an empty start. The
  // capacity policy is a setting; one that is no object reads as the defaults.
  Json collections = empty();
  collections.erase("capacity_policy");
  common::require_collections(document, collections, kDamaged);
  return document;
}

// Writes the whole document, not a single record, so it must be given one loaded under the same
// lock.
void ReliabilityStore::save_locked(const Json& document) {
  common::save_document(fs_, path(), document, kit::TempName::ReplaceExtension);
}

// Loads, sets and saves in one locked step for callers that need nothing from the old document. An
// existing entry under `key` is replaced: records with a fresh uuid pile up, while an LTS check,
// keyed by its name, keeps just its latest result.
void ReliabilityStore::store_record(const char* name, const std::string& key, const Json& record) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  collection(document, name)[key] = record;
  save_locked(document);
}

// Adds a queued job, or hands back the one already stored under the same idempotency key without
// writing anything. An empty key turns this off, so each such call makes a new job.
Json ReliabilityStore::enqueue(std::string_view kind, const Json& payload, std::string_view actor,
                               std::string_view idempotency_key) {
  const std::string_view trimmed_kind = kit::strip(kind);
  if (trimmed_kind.empty()) {
    throw kit::ValueError("Job-Art fehlt.");
  }
  // Cut before the search, so that a key longer than the limit is compared in the same shortened
  // form in which it was stored.
  const std::string key = cut(idempotency_key, 200);
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& jobs = collection(document, "jobs");
  if (!key.empty()) {
    for (const auto& job : jobs) {
      const std::string state = member_text(job, "state");
      // A queued or completed job still answers for its key, so repeating a request doesn't run
      // finished work again. After "failed" or "cancelled" the key is free for a new attempt. Kind
      // and payload play no part in the match.
      if (member_text(job, "idempotency_key") == key && state != "failed" && state != "cancelled") {
        return job;
      }
    }
  }
  const std::string now = kit::now_iso(clock_);
  Json job{{"id", kit::uuid4_hex()},
           {"kind", cut(trimmed_kind, 120)},
           {"payload", payload.is_null() ? Json::object() : payload},
           {"state", "queued"},
           {"attempts", 0},
           {"idempotency_key", key},
           {"created_by", actor},
           {"created_at", now},
           {"updated_at", now},
           {"last_error", ""}};
  jobs[job["id"].get<std::string>()] = job;
  save_locked(document);
  return job;
}

// Closes a job as completed or failed. Failing it also frees its idempotency key, so enqueue()
// will accept the same request again.
Json ReliabilityStore::finish_job(std::string_view job_id, bool succeeded, std::string_view detail,
                                  std::string_view actor) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& jobs = collection(document, "jobs");
  const auto it = jobs.find(job_id);
  // An entry that is no object is treated as not found, as writing members into it would throw a
  // JSON type error.
  if (it == jobs.end() || !it->is_object()) {
    throw kit::ValueError("Hintergrundjob nicht gefunden.");
  }
  Json& job = *it;
  job["state"] = succeeded ? "completed" : "failed";
  // Successful runs count as well: a job that fails once and then completes ends with 2 attempts.
  job["attempts"] = whole_number(member(job, "attempts")) + 1;
  job["last_error"] = succeeded ? std::string() : cut(detail, 2000);
  job["completed_by"] = actor;
  job["updated_at"] = kit::now_iso(clock_);
  Json result = job;
  save_locked(document);
  return result;
}

// Counts consecutive failures of a named connection and mirrors the outcome in an alert. Both are
// changed in the same document and saved once, so the alert can't disagree with its circuit on
// disk.
Json ReliabilityStore::record_circuit(std::string_view name, bool succeeded,
                                      std::string_view detail) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const std::string now = kit::now_iso(clock_);
  Json& circuits = collection(document, "circuits");
  const std::string key(name);
  // A name seen for the first time, or an entry of the wrong type, starts closed with 0 failures,
  // so the first report needs no registration.
  if (!circuits.contains(key) || !circuits[key].is_object()) {
    circuits[key] = Json{{"name", key}, {"state", "closed"}, {"failures", 0}};
  }
  Json& circuit = circuits[key];
  if (succeeded) {
    circuit["state"] = "closed";
    // One success clears the count. Two failures, a success and two more failures therefore leave
    // the circuit closed at 2.
    circuit["failures"] = 0;
    circuit["last_success_at"] = now;
    circuit["last_error"] = "";
  } else {
    const std::int64_t failures = whole_number(member(circuit, "failures")) + 1;
    circuit["failures"] = failures;
    // The third failure in a row opens the circuit: counts 1 and 2 stay "closed", 3 and above are
    // "open" until a success is reported.
    circuit["state"] = failures >= 3 ? "open" : "closed";
    circuit["last_failure_at"] = now;
    circuit["last_error"] = cut(detail, 1000);
  }
  // The prefix keeps circuit alerts apart from other ids in the shared collection, such as
  // "capacity:disk". There is one alert per circuit, reused from then on.
  const std::string alert_id = "circuit:" + key;
  Json& alerts = collection(document, "alerts");
  if (!alerts.contains(alert_id) || !alerts[alert_id].is_object()) {
    alerts[alert_id] = new_alert(alert_id, "circuit", "Circuit Breaker: " + key, now);
  }
  Json& alert = alerts[alert_id];
  const std::string last_error = member_text(circuit, "last_error");
  // Below three failures the alert is "resolved" although its detail may already show the latest
  // error. The stable text appears when no error text is stored.
  alert["state"] = member_text(circuit, "state") == "open" ? "open" : "resolved";
  alert["detail"] = last_error.empty() ? std::string("Verbindung stabil") : last_error;
  alert["updated_at"] = now;
  Json result = circuit;
  save_locked(document);
  return result;
}

// Stores what was reported about a backup run, and the evidence just as a fingerprint. The status
// is checked first, so a refused report leaves the document untouched. reliability_gate() later
// reads the status, the three flags and recorded_at.
Json ReliabilityStore::record_backup(const Json& backup, std::string_view actor) {
  const std::string status = status_of(backup, "Backupstatus ist ungueltig.");
  const Json& scope = member(backup, "scope");
  Json run{{"id", kit::uuid4_hex()},
           {"status", status},
           {"scope", cut(truthy(scope) ? text_of(scope) : "control-data", 200)},
           {"bytes", non_negative(member(backup, "bytes"))},
           {"encrypted", truthy(member(backup, "encrypted"))},
           {"external_copy", truthy(member(backup, "external_copy"))},
           {"verified", truthy(member(backup, "verified"))},
           {"evidence_fingerprint", submitted_fingerprint(backup)},
           {"recorded_by", actor},
           {"recorded_at", kit::now_iso(clock_)}};
  store_record("backup_runs", run["id"].get<std::string>(), run);
  return run;
}

// Stores a restore drill in the same way as a backup run, with a fingerprint in place of the
// evidence.
Json ReliabilityStore::record_restore_drill(const Json& drill, std::string_view actor) {
  const std::string status = status_of(drill, "Restorestatus ist ungueltig.");
  // Leaving "isolated" out counts as isolated. A drill that wasn't must say so, and the gate then
  // passes over it.
  const bool isolated =
      !drill.is_object() || !drill.contains("isolated") || truthy(member(drill, "isolated"));
  Json record{{"id", kit::uuid4_hex()},
              {"status", status},
              {"backup_id", cut(member_text(drill, "backup_id"), 100)},
              {"isolated", isolated},
              {"rto_seconds", non_negative(member(drill, "rto_seconds"))},
              {"records_verified", non_negative(member(drill, "records_verified"))},
              {"evidence_fingerprint", submitted_fingerprint(drill)},
              {"recorded_by", actor},
              {"recorded_at", kit::now_iso(clock_)}};
  store_record("restore_drills", record["id"].get<std::string>(), record);
  return record;
}

// Keeps both versions of the entity side by side for a later decision. While the state is "open",
// the "conflicts" check of the gate fails.
Json ReliabilityStore::create_conflict(std::string_view entity, std::string_view entity_id,
                                       std::int64_t base_revision, const Json& local,
                                       const Json& remote, std::string_view actor) {
  Json conflict{{"id", kit::uuid4_hex()},
                {"entity", cut(entity, 100)},
                {"entity_id", cut(entity_id, 200)},
                {"base_revision", base_revision},
                {"local", local},
                {"remote", remote},
                {"state", "open"},
                {"created_by", actor},
                {"created_at", kit::now_iso(clock_)}};
  store_record("offline_conflicts", conflict["id"].get<std::string>(), conflict);
  return conflict;
}

// Records the decision on a conflict without touching the entity itself; carrying the chosen
// version over is up to the caller.
Json ReliabilityStore::resolve_conflict(std::string_view conflict_id, std::string_view resolution,
                                        const Json& merged, std::string_view actor) {
  if (resolution != "local" && resolution != "merged" && resolution != "remote" &&
      resolution != "discarded") {
    throw kit::ValueError("Konfliktloesung ist ungueltig.");
  }
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& conflicts = collection(document, "offline_conflicts");
  const auto it = conflicts.find(conflict_id);
  if (it == conflicts.end() || !it->is_object()) {
    throw kit::ValueError("Offline-Konflikt nicht gefunden.");
  }
  Json& conflict = *it;
  // The resolution itself becomes the state. The gate looks for "open" alone, so each of the four
  // accepted words settles the conflict, "discarded" included.
  conflict["state"] = resolution;
  // The merged value is kept just for the resolution "merged"; with the others it is dropped and
  // an empty object stored, so the member is there in each resolved conflict.
  conflict["merged"] = resolution == "merged" && !merged.is_null() ? merged : Json::object();
  conflict["resolved_by"] = actor;
  conflict["resolved_at"] = kit::now_iso(clock_);
  Json result = conflict;
  save_locked(document);
  return result;
}

// Measures disk and data size, appends the sample and updates the disk alert in the same save. It
// takes mutex_ itself, so callers must not hold it.
Json ReliabilityStore::capture_metrics(const fs::path& data_root) {
  // The disk query and the walk can take a while; the document is locked only for the append.
  const fs::path measured = fs_.exists(data_root) ? data_root : data_root.parent_path();
  // A data root not created yet is measured through its parent. For a relative path of one
  // component, such as "data", the parent is empty, and the current folder stands in.
  const DiskUsage usage = probe_.disk_usage(measured.empty() ? fs::path(".") : measured);
  const std::uint64_t data_bytes = probe_.data_bytes(data_root);
  // 50 free of 200 bytes give 25.0. A total of 0 is raised to 1 to avoid dividing by zero. The
  // rounded value is what gets compared later, so 14.996 becomes 15.0 and meets a minimum of 15.
  const double free_percent = detail::round_to(
      static_cast<double>(usage.free_bytes) /
          static_cast<double>(std::max<std::uint64_t>(usage.total_bytes, 1)) * 100.0,
      2);
  // Stays an empty list where the probe has no load average to give.
  Json load = Json::array();
  if (const auto averages = probe_.load_average()) {
    for (const double value : *averages) {
      load.push_back(detail::round_to(value, 3));
    }
  }
  Json sample{{"captured_at", kit::now_iso(clock_)},
              {"disk_total_bytes", usage.total_bytes},
              {"disk_free_bytes", usage.free_bytes},
              {"disk_free_percent", free_percent},
              {"data_bytes", data_bytes},
              {"load_average", load}};

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  Json& metrics = document["metrics"];
  if (!metrics.is_array()) {
    metrics = Json::array();
  }
  metrics.push_back(sample);
  // Drops the oldest samples from the front, one for each sample above the limit. The newest must
  // stay last, because reliability_gate() reads metrics.back().
  if (metrics.size() > kMaxMetricSamples) {
    metrics.erase(metrics.begin(), metrics.begin() + static_cast<std::ptrdiff_t>(
                                                         metrics.size() - kMaxMetricSamples));
  }
  // A policy that is missing or no object still yields the default reserve here, as loading
  // doesn't insist on its type.
  const double minimum =
      detail::real_number(member(document["capacity_policy"], "minimum_free_percent"), 15.0);
  const std::string now = kit::now_iso(clock_);
  Json& alerts = collection(document, "alerts");
  if (!alerts.contains("capacity:disk") || !alerts["capacity:disk"].is_object()) {
    alerts["capacity:disk"] =
        new_alert("capacity:disk", "capacity", "Speicherreserve des Control-Volumes", now);
  }
  Json& alert = alerts["capacity:disk"];
  // Exactly the minimum is enough, as in the gate's "capacity" check. The alert closes by itself
  // with the next sample that has room again.
  alert["state"] = free_percent >= minimum ? "resolved" : "open";
  alert["detail"] =
      two_decimals(free_percent) + "% frei; Mindestreserve " + two_decimals(minimum) + "%";
  alert["updated_at"] = now;
  save_locked(document);
  return sample;
}

// Stores the latest result of one LTS check. The name is trimmed and lower-cased first, as it
// serves as the key that lts_gate() looks up, so " Name " and "name" are one check.
Json ReliabilityStore::record_lts_check(std::string_view name, bool passed,
                                        std::string_view evidence, std::string_view actor) {
  const std::string check = detail::lower(kit::strip(name));
  if (!contains(LTS_CHECKS, check)) {
    throw kit::ValueError("LTS-Pruefung ist ungueltig.");
  }
  // Evidence is demanded for a pass but not for a failure, so a check can be withdrawn at once by
  // reporting it as failed.
  if (passed && kit::strip(evidence).empty()) {
    throw kit::ValueError("Eine bestandene LTS-Pruefung benoetigt einen Nachweis.");
  }
  Json record{{"name", check},
              {"passed", passed},
              {"evidence_fingerprint", kit::sha256_hex(evidence)},
              {"recorded_by", actor},
              {"recorded_at", kit::now_iso(clock_)}};
  store_record("lts_checks", check, record);
  return record;
}

// Plans a maintenance window. The start must be a readable ISO time and is stored with its own
// offset.
Json ReliabilityStore::schedule_maintenance(std::string_view title, std::string_view starts_at,
                                            std::int64_t duration_minutes, std::string_view actor) {
  const std::string_view trimmed_title = kit::strip(title);
  const auto start = normalised_start(kit::strip(starts_at));
  if (trimmed_title.empty() || !start) {
    throw kit::ValueError("Titel und gueltiger Startzeitpunkt sind erforderlich.");
  }
  // The length is held between 5 minutes and one day instead of being refused: 2 becomes 5 and
  // 3000 becomes 1440.
  Json window{{"id", kit::uuid4_hex()},
              {"title", cut(trimmed_title, 300)},
              {"starts_at", *start},
              {"duration_minutes", std::clamp<std::int64_t>(duration_minutes, 5, 1440)},
              {"state", "planned"},
              {"created_by", actor},
              {"created_at", kit::now_iso(clock_)}};
  store_record("maintenance_windows", window["id"].get<std::string>(), window);
  return window;
}

// Answers five checks from the document and the current time. The clock is read once, so both ages
// are measured from the same moment.
Json ReliabilityStore::reliability_gate(const Json& document) const {
  const kit::TimePoint now = clock_.now();
  // Just the newest completed backup is judged. If it is unverified or lacks an external copy, the
  // gate fails even when an older run had both. A failed run is skipped and doesn't displace the
  // last completed one.
  const Json* backup = latest_recorded(member(document, "backup_runs"), [](const Json& run) {
    return member_text(run, "status") == "completed";
  });
  const Json* drill = latest_recorded(member(document, "restore_drills"), [](const Json& run) {
    return member_text(run, "status") == "completed" && truthy(member(run, "isolated"));
  });
  bool open_conflict = false;
  const Json& conflicts = member(document, "offline_conflicts");
  if (conflicts.is_object()) {
    for (const auto& conflict : conflicts) {
      open_conflict = open_conflict || member_text(conflict, "state") == "open";
    }
  }
  const Json& metrics = member(document, "metrics");
  // Without a sample the free space counts as 0, so an unmeasured disk fails the check for any
  // reserve above 0.
  const double free_percent =
      metrics.is_array() && !metrics.empty()
          ? detail::real_number(member(metrics.back(), "disk_free_percent"), 0.0)
          : 0.0;
  const double minimum = detail::real_number(
      member(member(document, "capacity_policy"), "minimum_free_percent"), 15.0);

  // Each null test must come before the pointer is used: with no completed backup both backup
  // checks are false. The external copy has no age limit of its own, while a drill may be 24 * 90
  // = 2160 hours old.
  const std::pair<const char*, bool> results[] = {
      {"backup", backup != nullptr && recorded_within(*backup, now, std::chrono::hours(48)) &&
                     truthy(member(*backup, "verified"))},
      {"external_encrypted", backup != nullptr && truthy(member(*backup, "encrypted")) &&
                                 truthy(member(*backup, "external_copy"))},
      {"restore", drill != nullptr && recorded_within(*drill, now, std::chrono::hours(24 * 90))},
      {"conflicts", !open_conflict},
      {"capacity", free_percent >= minimum},
  };
  // Labels belong to the results by position, so a check added or moved above needs the same
  // change here.
  const char* labels[] = {"Verifiziertes Backup juenger als 48 Stunden",
                          "Verschluesselte externe Kopie vorhanden",
                          "Isolierter Restore in den letzten 90 Tagen",
                          "Keine ungeloesten Offline-Konflikte", "Kapazitaetsreserve ausreichend"};
  const auto [checks, ready] = common::gate_checks(results, labels);
  return Json{{"ready", ready}, {"checks", checks}};
}

// Ready just when each name in LTS_CHECKS has a passed record; a check never recorded counts as
// not passed.
Json ReliabilityStore::lts_gate(const Json& document) {
  // Sorted in a copy, so that the checks come out in alphabetical order however the constant lists
  // them.
  std::vector<std::string_view> names(LTS_CHECKS.begin(), LTS_CHECKS.end());
  std::sort(names.begin(), names.end());
  const Json& recorded = member(document, "lts_checks");
  Json checks = Json::array();
  bool ready = true;
  for (const auto name : names) {
    const bool ok = truthy(member(member(recorded, name), "passed"));
    checks.push_back({{"key", name}, {"ok", ok}, {"label", "LTS-Nachweis: " + std::string(name)}});
    ready = ready && ok;
  }
  return Json{{"ready", ready},
              {"checks", checks},
              {"branch", "lts/10.x"},
              {"support_policy",
               "Sicherheits- und Stabilitaetsupdates; keine destruktiven Datenmigrationen "
               "innerhalb 10.x."}};
}

// A given document is judged as it is, with neither lock nor file access, which lets a caller
// reuse a snapshot it already holds. Without one, the current document is loaded under a reading
// turn.
Json ReliabilityStore::gate_status(const std::optional<Json>& document) {
  if (document) {
    return reliability_gate(*document);
  }
  const kit::ReadingTurn lock(mutex_);
  return reliability_gate(load_locked());
}

// Chooses between the given and the stored document in the same way as gate_status().
Json ReliabilityStore::lts_gate_status(const std::optional<Json>& document) {
  if (document) {
    return lts_gate(*document);
  }
  const kit::ReadingTurn lock(mutex_);
  return lts_gate(load_locked());
}

// Builds the full view from one snapshot. The first call on a store without samples also writes,
// since it captures one.
Json ReliabilityStore::workspace(const fs::path& data_root) {
  Json document;
  {
    // The turn ends with this block, before capture_metrics() takes the same mutex for its own
    // change.
    const kit::ReadingTurn lock(mutex_);
    document = load_locked();
  }
  const Json& metrics = document["metrics"];
  if (!metrics.is_array() || metrics.empty()) {
    // The first sample walks the data root, which runs outside the lock.
    capture_metrics(data_root);
    const kit::ReadingTurn lock(mutex_);
    // Loaded again to bring in the new sample and its alert. The reference `metrics` pointed into
    // the old content and must not be used after this.
    document = load_locked();
  }
  // The copy keeps members not replaced below, such as metrics and capacity_policy, as stored.
  Json result = document;
  result["jobs"] = sorted_list(document["jobs"], "created_at", true);
  result["circuits"] = sorted_list(document["circuits"], "name", false);
  result["backup_runs"] = sorted_list(document["backup_runs"], "recorded_at", true);
  result["restore_drills"] = sorted_list(document["restore_drills"], "recorded_at", true);
  result["offline_conflicts"] = sorted_list(document["offline_conflicts"], "created_at", true);
  result["alerts"] = sorted_list(document["alerts"], "updated_at", true);
  result["lts_checks"] = sorted_list(document["lts_checks"], "name", false);
  result["maintenance_windows"] = sorted_list(document["maintenance_windows"], "starts_at", false);
  // Both gates get `document`, not `result`: they look records up in keyed objects, which `result`
  // has already turned into lists. With those, no backup or drill would be found.
  result["lts_gate"] = lts_gate(document);
  result["gate"] = reliability_gate(document);
  return result;
}

}  // namespace kd::records::reliability
