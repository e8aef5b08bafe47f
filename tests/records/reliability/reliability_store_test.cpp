/*
 * Checks the store that keeps proof of reliable operation in one JSON file: backups, restore
 * drills, jobs, circuits, conflicts, maintenance windows and disk samples. Calls record such
 * entries, and the two gates judge them by age, completeness and the latest sample. Time comes
 * from a fixed clock and disk figures from a fake probe, so a test creates old or scarce
 * conditions by setting these before it records. Further tests cover damaged files, failed writes
 * and two processes saving at once.
 */
#include "records/reliability/reliability_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "support/faulty_file_system.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"

namespace kd::records::reliability {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using std::chrono::hours;
using store_tests::slurp;
using ::testing::ElementsAre;

// An unreadable time makes value() throw, so a typing error in a test does not pass as some other
// moment.
kit::TimePoint at(const char* iso) { return kit::parse_iso_utc(iso).value(); }

// Answers with figures a test can change between calls and notes which folders were asked about.
// The preset 200 of 1000 bytes is 20% free, above the minimum of 15%.
class FakeProbe final : public SystemProbe {
 public:
  DiskUsage disk_usage(const fs::path& folder) override {
    asked.push_back(folder);
    return usage;
  }
  std::optional<std::array<double, 3>> load_average() override { return load; }
  std::uint64_t data_bytes(const fs::path&) override { return 4096; }

  DiskUsage usage{1000, 200};
  // Chosen to show rounding to three places downwards (0.12345 to 0.123), not at all (1.0) and
  // upwards (2.0006 to 2.001).
  std::optional<std::array<double, 3>> load = std::array<double, 3>{0.12345, 1.0, 2.0006};
  std::vector<fs::path> asked;
};

class ReliabilityStoreTest : public ::testing::Test {
 protected:
  Json stored() const { return Json::parse(slurp(store.path())); }
  void write_document(const Json& document) const {
    fs::create_directories(store.root());
    std::ofstream(store.path()) << document.dump();
  }
  // Finds a gate check by its key, so tests do not depend on its position. A missing key is
  // reported as a failure, and the null returned equals neither true nor false.
  Json check(const Json& gate, const std::string& key) const {
    for (const auto& entry : gate["checks"]) {
      if (entry["key"] == key) {
        return entry["ok"];
      }
    }
    ADD_FAILURE() << "no check " << key;
    return nullptr;
  }

  test::TempDir dir;
  kit::FixedClock clock{at("2025-03-31T08:00:00+00:00")};
  FakeProbe probe;
  // Comes after clock and probe, which it is built from. A test changes these two members to
  // change what the store sees.
  ReliabilityStore store{dir.path() / "reliability", clock, kit::real_file_system(), probe};
};

// Two failures are counted but leave the circuit closed, the third opens it and raises an alert.
// One success closes it, sets the count back to 0 and clears the last error.
TEST_F(ReliabilityStoreTest, CircuitOpensOnTheThirdFailureAndClosesOnOneSuccess) {
  store.record_circuit("meta", false, "Timeout 1");
  const Json second = store.record_circuit("meta", false, "Timeout 2");
  EXPECT_EQ(second["state"], "closed");
  EXPECT_EQ(second["failures"], 2);

  const Json third = store.record_circuit("meta", false, "Timeout 3");
  EXPECT_EQ(third["state"], "open");
  EXPECT_EQ(third["last_error"], "Timeout 3");
  // The alert's key is formed from the circuit's name, so recovery changes the same entry to
  // "resolved". That is why one alert remains at the end and not two.
  Json alert = stored()["alerts"]["circuit:meta"];
  EXPECT_EQ(alert["state"], "open");
  EXPECT_EQ(alert["detail"], "Timeout 3");
  EXPECT_EQ(alert["title"], "Circuit Breaker: meta");

  const Json healed = store.record_circuit("meta", true);
  EXPECT_EQ(healed["state"], "closed");
  EXPECT_EQ(healed["failures"], 0);
  EXPECT_EQ(healed["last_error"], "");
  alert = stored()["alerts"]["circuit:meta"];
  EXPECT_EQ(alert["state"], "resolved");
  EXPECT_EQ(alert["detail"], "Verbindung stabil");
  EXPECT_EQ(stored()["alerts"].size(), 1u);
}

TEST_F(ReliabilityStoreTest, IdempotencyKeyReturnsTheLiveJobUntilItFailed) {
  const Json first = store.enqueue("export", {{"scope", "members"}}, "admin", "nightly");
  EXPECT_EQ(first["state"], "queued");
  EXPECT_EQ(first["attempts"], 0);
  // The payload differs from the first call but the key is the same, and the key alone decides:
  // the job already stored is returned.
  EXPECT_EQ(store.enqueue("export", Json::object(), "admin", "nightly")["id"], first["id"]);

  // Success does not release the key. A nightly export that has completed is handed back and not
  // run again.
  store.finish_job(first["id"].get<std::string>(), true, "", "worker");
  const Json after_success = store.enqueue("export", Json::object(), "admin", "nightly");
  EXPECT_EQ(after_success["id"], first["id"]);
  EXPECT_EQ(after_success["state"], "completed");

  // A job already completed can still be reported as failed. Only then does the same key lead to a
  // new job.
  const Json failed = store.finish_job(first["id"].get<std::string>(), false, "Abbruch", "worker");
  EXPECT_EQ(failed["attempts"], 2);  // finishing again counts another attempt
  EXPECT_EQ(failed["last_error"], "Abbruch");
  EXPECT_NE(store.enqueue("export", Json::object(), "admin", "nightly")["id"], first["id"]);
}

// The key of 250 characters is stored as its first 200, so a later call with just those 200 meets
// the same job.
TEST_F(ReliabilityStoreTest, LongIdempotencyKeyFindsTheJobStoredUnderItsFirst200Characters) {
  const std::string key(250, 'k');
  const Json job = store.enqueue("sync", Json::object(), "admin", key);
  EXPECT_EQ(job["idempotency_key"].get<std::string>().size(), 200u);
  EXPECT_EQ(store.enqueue("sync", Json::object(), "admin", key.substr(0, 200))["id"], job["id"]);
}

TEST_F(ReliabilityStoreTest, RefusalsWriteNothing) {
  // The two conflict cases use the same unknown ID. "mine" is refused as a resolution while
  // "local" gets as far as the missing conflict, so the resolution is checked before the ID is
  // looked up.
  const std::vector<store_tests::Refusal> cases = {
      {"Job-Art fehlt.", [&] { store.enqueue("  ", Json::object(), "a"); }},
      {"Hintergrundjob nicht gefunden.", [&] { store.finish_job("nope", true, "", "a"); }},
      {"Backupstatus ist ungueltig.",
       [&] {
         store.record_backup({{"status", "ok"}}, "a");
       }},
      {"Restorestatus ist ungueltig.",
       [&] {
         store.record_restore_drill({{"status", "done"}}, "a");
       }},
      {"Konfliktloesung ist ungueltig.", [&] { store.resolve_conflict("x", "mine", {}, "a"); }},
      {"Offline-Konflikt nicht gefunden.", [&] { store.resolve_conflict("x", "local", {}, "a"); }},
      {"LTS-Pruefung ist ungueltig.", [&] { store.record_lts_check("uptime", true, "ok", "a"); }},
      {"Eine bestandene LTS-Pruefung benoetigt einen Nachweis.",
       [&] { store.record_lts_check("backup", true, "   ", "a"); }},
      {"Titel und gueltiger Startzeitpunkt sind erforderlich.",
       [&] { store.schedule_maintenance(" ", "2025-05-01T10:00", 60, "a"); }},
      {"Titel und gueltiger Startzeitpunkt sind erforderlich.",
       [&] { store.schedule_maintenance("Update", "morgen", 60, "a"); }},
  };
  store_tests::expect_refusals(cases, {store.path()});
}

TEST_F(ReliabilityStoreTest, BackupFieldsAreReadFromTheSubmittedObject) {
  // Without a status a run counts as failed, never as completed, and a negative size is raised to
  // 0.
  const Json missing_status = store.record_backup({{"bytes", -5}}, "admin");
  EXPECT_EQ(missing_status["status"], "failed");
  EXPECT_EQ(missing_status["bytes"], 0);
  EXPECT_EQ(missing_status["scope"], "control-data");

  // Lenient reading: the text "2048" becomes a number and 1 becomes true. The absent external copy
  // counts as not made.
  const Json run = store.record_backup(
      {{"status", "completed"}, {"bytes", "2048"}, {"encrypted", 1}, {"evidence", "Lauf 7"}},
      "admin");
  EXPECT_EQ(run["bytes"], 2048);
  EXPECT_EQ(run["encrypted"], true);
  EXPECT_EQ(run["external_copy"], false);
  EXPECT_EQ(run["evidence_fingerprint"], kit::sha256_hex("Lauf 7"));
  // The evidence may hold details that do not belong in the file, so only its hash is kept.
  EXPECT_FALSE(stored().dump().find("Lauf 7") != std::string::npos) << "evidence is not stored";

  // Text that is no number is refused, whereas the negative number above was merely corrected.
  EXPECT_THROW(store.record_backup({{"status", "completed"}, {"bytes", "viel"}}, "admin"),
               kit::ValueError);
}

// Empty evidence counts as none, and the submitted object itself is hashed. Its text form has to
// be fixed down to the blank after each comma and colon, or equal objects would get different
// fingerprints.
TEST_F(ReliabilityStoreTest, WithoutEvidenceTheWholeObjectIsFingerprintedSortedAndAsciiEscaped) {
  const Json run = store.record_restore_drill(
      {{"status", "completed"}, {"evidence", ""}, {"backup_id", "Sicherung \u00e4"}}, "admin");
  // In this raw string the escape stays as six plain characters, which is how the hashed text
  // spells the umlaut. In the ordinary literal above, the same notation stands for the character
  // itself.
  EXPECT_EQ(run["evidence_fingerprint"],
            kit::sha256_hex(
                R"({"backup_id": "Sicherung \u00e4", "evidence": "", "status": "completed"})"));
  EXPECT_EQ(run["isolated"], true) << "isolated unless said otherwise";
}

TEST_F(ReliabilityStoreTest, ConflictResolutionKeepsTheMergedVersionOnlyForMerged) {
  const Json conflict =
      store.create_conflict("rescue", "r-1", 3, {{"name", "lokal"}}, {{"name", "server"}}, "anna");
  const std::string id = conflict["id"];
  // The merged version is stored because the decision is "merged".
  EXPECT_EQ(store.resolve_conflict(id, "merged", {{"name", "beide"}}, "anna")["merged"],
            Json({{"name", "beide"}}));
  // A conflict can be decided again. The merged version is passed along once more, but for
  // "remote" it is dropped and the earlier one is cleared, so no outdated merge remains beside the
  // new decision.
  const Json again = store.resolve_conflict(id, "remote", {{"name", "beide"}}, "ben");
  EXPECT_EQ(again["state"], "remote");
  EXPECT_EQ(again["merged"], Json::object());
  EXPECT_EQ(again["resolved_by"], "ben");
}

// Job payloads and conflict versions are kept as given: one as deep as the server's reader takes
// would put the file beyond it.
TEST_F(ReliabilityStoreTest, ValuesTooDeepForTheFileAreRefused) {
  // Any call that loads the file will do to show that it can still be read after the refusal.
  const auto read = [&] { store.gate_status(); };
  store_tests::expect_too_deep_refused(
      store.path(), [&] { store.enqueue("sync", store_tests::deeply_nested(), "anna"); }, read);
  store_tests::expect_too_deep_refused(
      store.path(),
      [&] {
        store.create_conflict("rescue", "r-1", 3, store_tests::deeply_nested(), {{"n", 1}}, "anna");
      },
      read);
  // After the refusals an ordinary payload must still be accepted, so the store is not stuck in a
  // failed state.
  EXPECT_NO_THROW(store.enqueue("sync", {{"n", 1}}, "anna"));
}

// The evidence recorder writes beside the server, each through its own store: none of either's
// records fails or is lost, and no temporary is left.
TEST_F(ReliabilityStoreTest, TwoProcessesRecordingAtOnceLoseNothingAndLeaveNoTemporary) {
  constexpr int kRuns = 300;
  ASSERT_EQ(test::run_in_two_processes([&] {
              test::UnflushedFileSystem files;
              // Each process builds its own store on the same folder. A lock held inside one store
              // object could not keep the two apart.
              ReliabilityStore own(store.root(), clock, files, probe);
              // The process ID makes the evidence of the two processes differ, so no run is a
              // repeat of one from the other side.
              const std::string mark = std::to_string(::getpid()) + "-";
              int failures = 0;
              // Failures are counted and not allowed to end the loop, so both processes go on
              // competing for all 300 turns. The exception after the loop then reports how many
              // went wrong.
              for (int i = 0; i < kRuns; ++i) {
                try {
                  own.record_backup(
                      {{"status", "completed"}, {"evidence", mark + std::to_string(i)}},
                      "system:backup");
                } catch (const std::exception&) {
                  ++failures;
                }
              }
              if (failures > 0) {
                throw std::runtime_error(std::to_string(failures) + " Nachweise gescheitert");
              }
            }),
            0);
  // 300 runs from each of two processes make 600. A lower number would mean that one had saved
  // over a document the other had just changed.
  EXPECT_EQ(stored()["backup_runs"].size(), 2u * kRuns);
  EXPECT_FALSE(test::has_temp_sibling(store.root(), "reliability"));
}

// Records and metrics are collections: one of another type is damage, not an empty start that the
// next change would make final.
TEST_F(ReliabilityStoreTest, ACollectionOfAnotherTypeIsDamageAndTheFileStays) {
  // Again the types are exchanged: jobs is normally an object and gets an array, metrics is
  // normally an array and gets an object.
  for (const auto& [collection, value] :
       {std::pair<const char*, Json>{"jobs", Json::array({{{"id", "j1"}}})},
        {"metrics", Json{{"0", {{"disk_free_percent", 50}}}}}}) {
    SCOPED_TRACE(collection);
    // The rest of the document is valid, so only the replaced collection can be the reason for the
    // refusal.
    Json damaged = ReliabilityStore::empty();
    damaged[collection] = value;
    store_tests::expect_damage_refused(store.path(), damaged.dump(),
                                       "Die Zuverlaessigkeitsdatei ist beschaedigt.",
                                       {[&] {
                                          store.enqueue("sync", {{"n", 1}}, "anna");
                                        },
                                        [&] { store.gate_status(); }});
  }
}

TEST_F(ReliabilityStoreTest, MaintenanceStartAndDuration) {
  struct Case {
    const char* given;
    std::int64_t minutes;
    const char* starts_at;
    std::int64_t stored_minutes;
  };
  // The duration is held between 5 minutes and 1440, a full day: 2 becomes 5 and 5000 becomes
  // 1440. A start without a zone is taken as UTC, "Z" is written as +00:00, and an offset such as
  // +02:00 is kept and not converted.
  const std::vector<Case> cases = {
      {"2025-05-01T10:00", 2, "2025-05-01T10:00:00+00:00", 5},
      {"2025-05-01T10:00:00+02:00", 5000, "2025-05-01T10:00:00+02:00", 1440},
      {"2025-05-01T10:00:00.250000Z", 60, "2025-05-01T10:00:00.250000+00:00", 60},
  };
  for (const auto& c : cases) {
    const Json window = store.schedule_maintenance("Kernel-Update", c.given, c.minutes, "admin");
    EXPECT_EQ(window["starts_at"], c.starts_at) << c.given;
    EXPECT_EQ(window["duration_minutes"], c.stored_minutes) << c.given;
    EXPECT_EQ(window["state"], "planned");
  }
}

TEST_F(ReliabilityStoreTest, LtsChecksAreNormalisedAndALaterFailureUndoesThePass) {
  // Blanks and capitals are removed from the name first, so "  BACKUP " is the check "backup" and
  // not an unknown one.
  const Json recorded = store.record_lts_check("  BACKUP ", true, "Protokoll", "admin");
  EXPECT_EQ(recorded["name"], "backup");
  // The gate is ready only when every required check has passed, so all of them are recorded,
  // "backup" for a second time.
  for (const auto name : LTS_CHECKS) {
    store.record_lts_check(name, true, "Nachweis", "admin");
  }
  Json gate = store.lts_gate_status();
  EXPECT_TRUE(gate["ready"]);
  std::vector<std::string> keys;
  for (const auto& entry : gate["checks"]) {
    keys.push_back(entry["key"]);
  }
  // The gate lists its checks in alphabetical order.
  EXPECT_THAT(keys,
              ElementsAre("api_contract", "backup", "migration", "restore", "security", "storage"));
  EXPECT_EQ(gate["checks"][0]["label"], "LTS-Nachweis: api_contract");

  // A failed check needs no evidence, unlike a passed one. It replaces the earlier pass and so
  // closes the gate again.
  store.record_lts_check("security", false, "", "admin");
  gate = store.lts_gate_status();
  EXPECT_FALSE(gate["ready"]);
  EXPECT_EQ(check(gate, "security"), false);
  EXPECT_EQ(gate["branch"], "lts/10.x");
}

// One fully supported state, then one change at a time.
class ReliabilityGateTest : public ReliabilityStoreTest {
 protected:
  const kit::TimePoint now = at("2025-03-31T08:00:00+00:00");

  // The store stamps entries with the clock's time, so the clock is set back for the recording and
  // then returned to now, the moment at which the gate judges. The given fields replace parts of a
  // backup that would otherwise pass.
  void record_backup_hours_ago(int age, const Json& fields) {
    clock.set(now - hours(age));
    Json backup{{"status", "completed"},
                {"encrypted", true},
                {"external_copy", true},
                {"verified", true},
                {"evidence", "Lauf"}};
    // Callers pass {} for "no changes", which creates a null value and not an empty object.
    // Merging accepts objects only, so null has to be skipped.
    if (fields.is_object()) {
      backup.update(fields);
    }
    store.record_backup(backup, "system:backup");
    clock.set(now);
  }
  void record_drill_days_ago(int days, bool isolated = true) {
    clock.set(now - hours(24 * days));
    store.record_restore_drill(
        {{"status", "completed"}, {"isolated", isolated}, {"evidence", "Probe"}},
        "system:restore-drill");
    clock.set(now);
  }
  // Sets every figure just inside its limit: a backup of 47 hours against 48, a drill of 89 days
  // where 91 is too old, and 20% free disk against 15%.
  void supported_state() {
    record_backup_hours_ago(47, {});
    record_drill_days_ago(89);
    probe.usage = {1000, 200};
    store.capture_metrics(dir.path());
  }
};

TEST_F(ReliabilityGateTest, ReadyOnFreshVerifiedEncryptedExternalBackupAndRecentIsolatedDrill) {
  supported_state();
  const Json gate = store.gate_status();
  EXPECT_TRUE(gate["ready"]) << gate.dump();
  EXPECT_EQ(gate["checks"].size(), 5u);
  EXPECT_EQ(gate["checks"][0]["label"], "Verifiziertes Backup juenger als 48 Stunden");
}

// Each case lists exactly the checks that must fail, in the gate's order. Cases that never take a
// disk sample also fail "capacity", since no sample counts as no proof of free space.
TEST_F(ReliabilityGateTest, EachMissingPieceOfEvidenceFailsOnlyItsCheck) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"backup 49 h old",
       [&] {
         // Only the freshness check fails. The copy is still external and encrypted, and that
         // check takes no offence at an age of 49 hours.
         record_backup_hours_ago(49, {});
         record_drill_days_ago(89);
       },
       {"backup", "capacity"}},
      {"newest backup unverified",
       [&] {
         record_backup_hours_ago(47, {});
         // The newer run is completed but not verified, and it is the one that counts. The
         // verified run from 47 hours ago cannot stand in for it.
         record_backup_hours_ago(1, {{"verified", false}});
         record_drill_days_ago(89);
       },
       {"backup", "capacity"}},
      {"newer failed backup does not count",
       [&] {
         record_backup_hours_ago(47, {});
         // A failed run is passed over, so here the older verified backup still decides and the
         // backup check holds.
         record_backup_hours_ago(1, {{"status", "failed"}, {"verified", false}});
         record_drill_days_ago(89);
       },
       {"capacity"}},
      {"no external copy",
       [&] {
         record_backup_hours_ago(47, {{"external_copy", false}});
         record_drill_days_ago(89);
       },
       {"external_encrypted", "capacity"}},
      {"drill 91 days old",
       [&] {
         record_backup_hours_ago(47, {});
         record_drill_days_ago(91);
       },
       {"restore", "capacity"}},
      {"drill not isolated",
       [&] {
         record_backup_hours_ago(47, {});
         // One day old and therefore recent enough, so only the missing isolation can make the
         // check fail.
         record_drill_days_ago(1, false);
       },
       {"restore", "capacity"}},
      {"nothing recorded", [] {}, {"backup", "external_encrypted", "restore", "capacity"}},
      {"open offline conflict",
       [&] {
         supported_state();
         store.create_conflict("rescue", "r-1", 1, {}, {}, "anna");
       },
       {"conflicts"}},
      {"free disk below the minimum",
       [&] {
         supported_state();
         // 1499 of 10000 is 14.99%, just below the minimum of 15%. The sample has to be taken
         // again, because the gate reads the stored figures and not the probe.
         probe.usage = {10000, 1499};
         store.capture_metrics(dir.path());
       },
       {"capacity"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the case's preparation only now, on the store that the cases share one after another.
    c.change();
    const Json gate = store.gate_status();
    std::vector<std::string> failing;
    for (const auto& entry : gate["checks"]) {
      if (!entry["ok"].get<bool>()) {
        failing.push_back(entry["key"]);
      }
    }
    EXPECT_EQ(failing, c.failing);
    EXPECT_FALSE(gate["ready"]);
    // The store re-reads its file on every call, so removing it starts the next case afresh.
    fs::remove_all(store.root());
  }
}

TEST_F(ReliabilityGateTest, FreeDiskExactlyAtTheMinimumIsEnough) {
  supported_state();
  // 1500 of 10000 is exactly 15%, so the limit itself still passes.
  probe.usage = {10000, 1500};
  store.capture_metrics(dir.path());
  EXPECT_TRUE(store.gate_status()["ready"]);
}

TEST_F(ReliabilityGateTest, GateOverAGivenDocumentIgnoresTheStoredOne) {
  supported_state();
  Json document = stored();
  document["backup_runs"] = Json::object();
  // The document handed in lacks its backups and is judged as it stands. The file still has them,
  // which the second call confirms.
  EXPECT_EQ(check(store.gate_status(document), "backup"), false);
  EXPECT_TRUE(store.gate_status()["ready"]);
}

TEST_F(ReliabilityGateTest, UnreadableRecordingTimeIsNeverFresh) {
  supported_state();
  Json document = stored();
  for (auto& run : document["backup_runs"]) {
    // A time that cannot be read must not raise an error or pass as recent. The entry is treated
    // as too old.
    run["recorded_at"] = "gestern";
  }
  EXPECT_EQ(check(store.gate_status(document), "backup"), false);
}

TEST_F(ReliabilityStoreTest, SampleRoundsFiguresAndOpensTheCapacityAlertBelowTheMinimum) {
  // 125 of 1000 is 12.5%. The sample holds the number, while the alert's text shows it with two
  // decimals as 12.50%.
  probe.usage = {1000, 125};
  const Json sample = store.capture_metrics(dir.path());
  EXPECT_EQ(sample["disk_total_bytes"], 1000);
  EXPECT_EQ(sample["disk_free_bytes"], 125);
  EXPECT_DOUBLE_EQ(sample["disk_free_percent"].get<double>(), 12.5);
  EXPECT_EQ(sample["data_bytes"], 4096);
  EXPECT_EQ(sample["load_average"], Json({0.123, 1.0, 2.001}));
  const Json alert = stored()["alerts"]["capacity:disk"];
  EXPECT_EQ(alert["state"], "open");
  EXPECT_EQ(alert["detail"], "12.50% frei; Mindestreserve 15.00%");
  EXPECT_EQ(alert["title"], "Speicherreserve des Control-Volumes");

  // One third is rounded to 33.33, which is above the minimum and so resolves the alert opened
  // before.
  probe.usage = {3, 1};
  // A system without load figures gives an empty list, not zeros that would look like a
  // measurement.
  probe.load.reset();
  const Json second = store.capture_metrics(dir.path());
  EXPECT_DOUBLE_EQ(second["disk_free_percent"].get<double>(), 33.33);
  EXPECT_EQ(second["load_average"], Json::array());
  EXPECT_EQ(stored()["alerts"]["capacity:disk"]["state"], "resolved");
}

// Free space cannot be read from a folder that does not exist yet, so the store asks about its
// parent.
TEST_F(ReliabilityStoreTest, MissingDataRootIsMeasuredOnItsParent) {
  store.capture_metrics(dir.path() / "noch-nicht-da");
  EXPECT_EQ(probe.asked.back(), dir.path());
}

TEST_F(ReliabilityStoreTest, KeepsOnlyTheLast288Samples) {
  Json document = ReliabilityStore::empty();
  // Each sample carries its running number as its time, which shows afterwards which ones were
  // dropped.
  for (int i = 0; i < 300; ++i) {
    document["metrics"].push_back({{"captured_at", std::to_string(i)}});
  }
  write_document(document);
  const Json sample = store.capture_metrics(dir.path());
  const Json metrics = stored()["metrics"];
  ASSERT_EQ(metrics.size(), kMaxMetricSamples);
  // 300 samples and the new one make 301. Keeping 288 drops the oldest 13, numbers 0 to 12, so
  // "13" is now the first.
  EXPECT_EQ(metrics.front()["captured_at"], "13");
  EXPECT_EQ(metrics.back(), sample);
}

// The entries are recorded in an order that contradicts the expected one: circuits must come back
// by name, maintenance windows by start, and backups with the newest first whatever their status.
TEST_F(ReliabilityStoreTest, WorkspaceTakesAFirstSampleAndListsNewestFirst) {
  clock.set(at("2025-03-01T00:00:00+00:00"));
  const Json older = store.record_backup({{"status", "completed"}, {"evidence", "a"}}, "x");
  clock.set(at("2025-03-02T00:00:00+00:00"));
  const Json newer = store.record_backup({{"status", "failed"}, {"evidence", "b"}}, "x");
  store.record_circuit("smtp", true);
  store.record_circuit("discord", true);
  store.schedule_maintenance("B", "2025-06-02T00:00", 30, "x");
  store.schedule_maintenance("A", "2025-06-01T00:00", 30, "x");

  const Json workspace = store.workspace(dir.path());
  EXPECT_EQ(workspace["metrics"].size(), 1u) << "a first sample is taken";
  EXPECT_EQ(workspace["backup_runs"][0]["id"], newer["id"]);
  EXPECT_EQ(workspace["backup_runs"][1]["id"], older["id"]);
  EXPECT_EQ(workspace["circuits"][0]["name"], "discord");
  EXPECT_EQ(workspace["maintenance_windows"][0]["title"], "A");
  EXPECT_TRUE(workspace["jobs"].is_array());
  EXPECT_TRUE(workspace["lts_checks"].is_array());
  EXPECT_EQ(workspace["capacity_policy"]["minimum_free_percent"], 15);
  EXPECT_TRUE(workspace.contains("gate"));
  EXPECT_TRUE(workspace.contains("lts_gate"));
  // The lists exist only in the answer. Saving them would turn the collections into arrays, which
  // the store rejects as damage on the next load.
  EXPECT_TRUE(stored()["backup_runs"].is_object()) << "the file keeps its objects";

  // The sample is taken only when there is none, so opening the workspace repeatedly does not fill
  // the history.
  store.workspace(dir.path());
  EXPECT_EQ(stored()["metrics"].size(), 1u) << "no second sample while one exists";
}

TEST_F(ReliabilityStoreTest, FileIsPrivateAndKeepsUnknownKeysAndFillsMissingOnes) {
  // An incomplete document with one key the store does not know. The next saving call must add
  // what is missing and carry the foreign key along.
  write_document({{"version", 2}, {"jobs", Json::object()}, {"site_note", "Rack 3"}});
  store.record_circuit("smtp", false, "down");
  const Json document = stored();
  EXPECT_EQ(document["site_note"], "Rack 3");
  EXPECT_TRUE(document.contains("maintenance_windows"));
  EXPECT_EQ(document["capacity_policy"]["maximum_queue_age_minutes"], 30);
  struct stat info {};
  ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(store.root() / "reliability.tmp"));
  EXPECT_EQ(slurp(store.path()).back(), '\n');
}

TEST_F(ReliabilityStoreTest, BrokenDocumentFailsEveryReadingCall) {
  fs::create_directories(store.root());
  std::ofstream(store.path()) << "{kaputt";
  EXPECT_ANY_THROW(store.gate_status());
  EXPECT_ANY_THROW(store.record_circuit("smtp", true));
  // Valid JSON this time, but an array at the top level. The call is refused and the text must
  // stay as it was, not be replaced by a fresh document.
  std::ofstream(store.path(), std::ios::trunc) << "[1, 2]";
  EXPECT_THROW(store.enqueue("x", Json::object(), "a"), kit::ValueError);
  EXPECT_EQ(slurp(store.path()), "[1, 2]");
}

TEST(ReliabilityStoreFaults, FailedSaveKeepsThePreviousFileAndReportsTheError) {
  test::TempDir dir;
  test::FaultyFileSystem faulty;
  kit::FixedClock clock;
  ReliabilityStore store{dir.path(), clock, faulty};
  store.record_circuit("smtp", false, "eins");
  const std::string before = slurp(store.path());

  // Simulates a full disk after ten bytes. Had the store written straight into its file, a cut-off
  // document would remain, so the old content must survive and the temporary must be gone.
  faulty.arm({.at = test::FsOp::Write, .error = ENOSPC, .partial_bytes = 10});
  // The error has to reach the caller, who would otherwise take the second failure as recorded.
  EXPECT_THROW(store.record_circuit("smtp", false, "zwei"), fs::filesystem_error);
  EXPECT_EQ(slurp(store.path()), before);
  EXPECT_FALSE(fs::exists(dir.path() / "reliability.tmp"));
}

TEST(RealSystemProbe, AddsUpTheFilesBelowTheRootAndReadsTheDisk) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "a" / "b");
  std::ofstream(dir.path() / "x.bin") << std::string(100, 'x');
  std::ofstream(dir.path() / "a" / "b" / "y.bin") << std::string(23, 'y');
  SystemProbe& probe = real_system_probe();
  // 100 bytes at the top and 23 two folders down make 123, so the sum includes nested folders.
  EXPECT_EQ(probe.data_bytes(dir.path()), 123u);
  // A missing folder holds 0 bytes, whereas asking for its disk usage raises an error. This
  // difference is why the store turns to the parent folder for the disk figures.
  EXPECT_EQ(probe.data_bytes(dir.path() / "fehlt"), 0u);
  const DiskUsage usage = probe.disk_usage(dir.path());
  EXPECT_GT(usage.total_bytes, 0u);
  EXPECT_LE(usage.free_bytes, usage.total_bytes);
  EXPECT_THROW(probe.disk_usage(dir.path() / "fehlt" / "auch"), fs::filesystem_error);
}

}  // namespace
}  // namespace kd::records::reliability
