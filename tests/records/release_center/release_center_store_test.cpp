/*
 * Drives the release center's store through its public calls and checks both what they return and
 * what ends up in its single JSON file. The central path is that of a package: it is registered,
 * counts as verified once it has a checksum, is published, and from then on can be rolled out and
 * serves as the target for reporting devices. Further tests cover the installer sync, decisions
 * and reviews, and files that are older, damaged or missing. Assertions on stored() re-read the
 * file, so they see what was really saved and not just the returned record.
 */
#include "records/release_center/release_center_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "release_center_test_support.hpp"

namespace kd::records::release_center {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using testing::kSha;
using testing::ReleaseCenterTest;
using testing::write_file;

using ReleaseCenterStoreTest = ReleaseCenterTest;

// Every case pairs one rejected call with the exact message it must raise. The calls share one
// store, so a case that did write something would also disturb the ones after it.
TEST_F(ReleaseCenterStoreTest, RefusalsWriteNothing) {
  const std::vector<store_tests::Refusal> cases = {
      {"Komponentenname und Version sind erforderlich.",
       [&] { store.register_component("studio", " ", "stable", "a"); }},
      {"Abnahmerolle ist ungueltig.", [&] { store.decide_acceptance("guest", true, "", "a"); }},
      {"Review-Art ist ungueltig.", [&] { store.record_review("style", true, "", "a"); }},
      {"Warnung und dokumentierte Entscheidung sind erforderlich.",
       [&] { store.decide_warning("W-1", "  ", "a"); }},
      {"Version und Paketdatei sind erforderlich.",
       [&] {
         // The artifact key is absent here, which must be treated like an empty file name and not
         // surface as a JSON access error.
         store.register_package({{"version", "10.4.1"}}, "a");
       }},
      {"Release-Kanal ist ungueltig.",
       [&] {
         // The package channels are pilot, preview and stable. An unknown name is refused here,
         // whereas components and rollouts replace it with a default.
         store.register_package({{"version", "1"}, {"artifact", "a.exe"}, {"channel", "Beta"}},
                                "a");
       }},
      {"SHA-256-Pruefsumme ist ungueltig.",
       [&] {
         // 63 times 'a' plus 'g' gives the full 64 characters, so the length is right and only the
         // non-hexadecimal last character can cause the refusal.
         store.register_package(
             {{"version", "1"}, {"artifact", "a.exe"}, {"sha256", std::string(63, 'a') + "g"}},
             "a");
       }},
      {"Release-Paket wurde nicht gefunden.", [&] { store.publish_package("nope", "a"); }},
      {"Geraete-ID fehlt.",
       [&] {
         // An ID made of blanks counts as missing, because IDs are trimmed before use.
         store.report_device({{"device_id", "  "}}, "a");
       }},
      {"Release-Kanal ist ungueltig.",
       [&] {
         store.report_device({{"device_id", "pc-1"}, {"channel", "nightly"}}, "a");
       }},
      {"Nur veroeffentlichte Pakete koennen ausgerollt werden.",
       [&] { store.create_distribution_rollout("nope", 10, "a"); }},
  };
  store_tests::expect_refusals(cases, {store.path()});
}

// Registration normalises its input before it decides the state: " 10.4.1 " loses its blanks, 64
// capital 'A's become the lower-case kSha, and the absent channel becomes "stable". A checksum
// gives "verified", none gives "draft", and a draft cannot be published.
TEST_F(ReleaseCenterStoreTest, PackageChecksumDecidesItsStateAndWhetherItMayBePublished) {
  const Json verified = store.register_package(
      {{"version", " 10.4.1 "}, {"artifact", "KavoDrell.exe"}, {"sha256", std::string(64, 'A')}},
      "anna");
  EXPECT_EQ(verified["version"], "10.4.1");
  EXPECT_EQ(verified["sha256"], kSha);
  EXPECT_EQ(verified["state"], "verified");
  EXPECT_EQ(verified["channel"], "stable");

  const Json draft = store.register_package({{"version", "10.4.2"}, {"artifact", "x.exe"}}, "a");
  EXPECT_EQ(draft["state"], "draft");
  // Written as try and catch because the message is compared too. ADD_FAILURE covers the case
  // where nothing is thrown, which would otherwise pass unnoticed.
  try {
    store.publish_package(draft["id"].get<std::string>(), "anna");
    ADD_FAILURE() << "draft published";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(),
                 "Ein Paket ohne SHA-256-Pruefsumme darf nicht veroeffentlicht werden.");
  }

  const Json released = store.publish_package(verified["id"].get<std::string>(), "ben");
  EXPECT_EQ(released["state"], "released");
  EXPECT_EQ(released["published_by"], "ben");
  const Json events = stored()["distribution_events"];
  // Two registrations and one release make three events, so the refused publication of the draft
  // has left none. Events are appended, which puts the release at index 2, and its time is that of
  // the fixture's fixed clock.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], Json({{"at", "2025-04-01T12:00:00.000000+00:00"},
                             {"kind", "package.released"},
                             {"package_id", verified["id"]},
                             {"actor", "ben"}}));
}

// Slashes and backslashes both have to count as separators. On a POSIX system a backslash is an
// ordinary file name character, so taking the file name with std::filesystem alone would keep the
// whole "C:\build\out\..." text.
TEST_F(ReleaseCenterStoreTest, ArtifactKeepsOnlyItsFileName) {
  for (const char* given :
       {"/tmp/build/KavoDrellStudioSetup.exe", "C:\\build\\out\\KavoDrellStudioSetup.exe",
        "../../KavoDrellStudioSetup.exe"}) {
    EXPECT_EQ(store.register_package({{"version", "1"}, {"artifact", given}}, "a")["artifact"],
              "KavoDrellStudioSetup.exe")
        << given;
  }
}

// Values are not converted to fit: the number 10 does not become the version "10", and the text
// "viel" is no byte count. The file must still be absent afterwards, so both calls failed before
// saving.
TEST_F(ReleaseCenterStoreTest, FieldsOfTheWrongTypeAreRefused) {
  EXPECT_THROW(store.register_package({{"version", 10}, {"artifact", "a.exe"}}, "a"),
               kit::ValueError);
  EXPECT_THROW(
      store.register_package({{"version", "1"}, {"artifact", "a.exe"}, {"bytes", "viel"}}, "a"),
      kit::ValueError);
  EXPECT_FALSE(fs::exists(store.path()));
}

// A rollout keeps its compatibility as given: one as deep as the server's reader takes would put
// the file beyond it.
TEST_F(ReleaseCenterStoreTest, ACompatibilityTooDeepForTheFileIsRefused) {
  // Saves a valid component first, so the refusal is tried against a file that already holds data
  // which could be lost.
  store.register_component("studio", "10.2.0", "stable", "anna");
  store_tests::expect_too_deep_refused(
      store.path(),
      [&] { store.create_rollout("10.2.0", "test", store_tests::deeply_nested(), "anna"); },
      [&] { store.distribution_summary(); });
}

// Records and the event list are collections: one of another type is damage, not an empty start
// that the next change would make final.
TEST_F(ReleaseCenterStoreTest, ACollectionOfAnotherTypeIsDamageAndTheFileStays) {
  // The two types are swapped on purpose: components is normally an object and gets an array,
  // distribution_events is normally an array and gets an object.
  for (const auto& [collection, value] :
       {std::pair<const char*, Json>{"components", Json::array({{{"name", "studio"}}})},
        {"distribution_events", Json{{"0", {{"event", "published"}}}}}}) {
    SCOPED_TRACE(collection);
    // Starting from the empty document leaves this one collection as the only thing wrong, so the
    // refusal cannot stem from another member.
    Json damaged = ReleaseCenterStore::empty();
    damaged[collection] = value;
    // One changing and one reading call are tried, because both load the document and must meet
    // the same check.
    store_tests::expect_damage_refused(
        store.path(), damaged.dump(), "Die Datei des Release-Centers ist beschaedigt.",
        {[&] { store.register_component("studio", "10.2.0", "stable", "anna"); },
         [&] { store.distribution_summary(); }});
  }
}

// Starts each test with two released packages, 10.4.0 and 10.4.1, on the default channel "stable".
// Channels without a release, such as "pilot", stay available for the fallback case.
class DeviceReportTest : public ReleaseCenterStoreTest {
 protected:
  void SetUp() override {
    // Has to be called explicitly, since this override hides the base version that unsets the
    // address variables.
    ReleaseCenterStoreTest::SetUp();
    for (const char* version : {"10.4.0", "10.4.1"}) {
      const Json package = store.register_package(
          {{"version", version}, {"artifact", "a.exe"}, {"sha256", kSha}}, "a");
      // Separates the releases in time so that "newest" is unambiguous: 10.4.0 is published at
      // 12:01 and 10.4.1 at 12:02. With a standing clock both would carry the same time.
      clock.advance(std::chrono::minutes(1));
      store.publish_package(package["id"].get<std::string>(), "a");
    }
  }
};

TEST_F(DeviceReportTest, StatusFollowsTheNewestReleasedPackageOfTheChannel) {
  struct Case {
    Json report;
    const char* status;
    const char* target;
  };
  // A reported "current" is overruled when the installed version differs from the target, and the
  // unknown status "broken" is replaced by the computed one, while "offline" is kept as reported.
  // In the last case "pilot" has no released package, so the installed 9.0 becomes its own target
  // and the device counts as current.
  const std::vector<Case> cases = {
      {{{"installed_version", "10.4.0"}, {"status", "current"}}, "update_available", "10.4.1"},
      {{{"installed_version", "10.4.1"}}, "current", "10.4.1"},
      {{{"installed_version", "10.4.0"}, {"status", "offline"}}, "offline", "10.4.1"},
      {{{"installed_version", "10.4.0"}, {"status", "broken"}}, "update_available", "10.4.1"},
      {{{"installed_version", "9.0"}, {"status", "broken"}, {"channel", "pilot"}},
       "current",
       "9.0"},
  };
  for (const auto& c : cases) {
    Json report = c.report;
    // The padded ID is trimmed to "pc-7", which also serves as the name because the report gives
    // none. All five reports therefore land on the same record.
    report["device_id"] = " pc-7 ";
    const Json device = store.report_device(report, "pc");
    EXPECT_EQ(device["status"], c.status) << report.dump();
    EXPECT_EQ(device["target_version"], c.target) << report.dump();
    EXPECT_EQ(device["id"], "pc-7");
    EXPECT_EQ(device["name"], "pc-7");
  }
  EXPECT_EQ(stored()["devices"].size(), 1u) << "one record per device";
}

// The wave is a percentage held between 1 and 100: 250 becomes 100 and 0 becomes 1, without an
// error in either case. What is refused is a package that has not been released.
TEST_F(ReleaseCenterStoreTest, RolloutWaveIsClampedAndNeedsAReleasedPackage) {
  const Json package =
      store.register_package({{"version", "2"}, {"artifact", "a.exe"}, {"sha256", kSha}}, "a");
  const std::string id = package["id"];
  // At this point the package has its checksum but has not been published, so "verified" alone
  // does not allow a rollout.
  EXPECT_THROW(store.create_distribution_rollout(id, 10, "a"), kit::ValueError) << "verified";
  store.publish_package(id, "a");
  EXPECT_EQ(store.create_distribution_rollout(id, 250, "a")["wave_percent"], 100);
  const Json rollout = store.create_distribution_rollout(id, 0, "a");
  EXPECT_EQ(rollout["wave_percent"], 1);
  EXPECT_EQ(rollout["version"], "2");
  EXPECT_EQ(rollout["state"], "active");
  EXPECT_EQ(stored()["distribution_events"].back()["kind"], "rollout.started");
  // Two rollouts of the same package were started, so comparing the ID proves that the last event
  // belongs to the second one.
  EXPECT_EQ(stored()["distribution_events"].back()["rollout_id"], rollout["id"]);
}

// The file keeps events oldest first and drops from the front, while the summary lists them newest
// first and stops at 50.
TEST_F(ReleaseCenterStoreTest, KeepsTheLast500EventsAndSummarisesTheNewest50) {
  Json document = ReleaseCenterStore::empty();
  for (int i = 0; i < 500; ++i) {
    // The events are written straight into the file, each with its running number, so that the
    // test can tell which of them was dropped.
    document["distribution_events"].push_back({{"kind", "old"}, {"n", i}});
  }
  write_document(document);
  store.register_package({{"version", "1"}, {"artifact", "a.exe"}}, "a");
  const Json events = stored()["distribution_events"];
  ASSERT_EQ(events.size(), kMaxDistributionEvents);
  // 500 old events and the new registration make 501, one above the limit. The event with n = 0
  // goes, and n = 1 becomes the first.
  EXPECT_EQ(events[0]["n"], 1);
  EXPECT_EQ(events.back()["kind"], "package.registered");

  const Json summary = store.distribution_summary();
  ASSERT_EQ(summary["events"].size(), 50u);
  // The summary turns the order round: the registration comes first, followed by n = 499 and on
  // down to n = 451, which makes 50 entries.
  EXPECT_EQ(summary["events"][0]["kind"], "package.registered");
  EXPECT_EQ(summary["events"][1]["n"], 499);
  EXPECT_EQ(summary["channels"], Json({"pilot", "preview", "stable"}));
}

// The total is 4 but the three status counters add up to 3, so the total has to be counted by
// itself and cannot be derived from them.
TEST_F(ReleaseCenterStoreTest, SummaryCountsDevicesByStatus) {
  for (const auto& [id, status] : std::vector<std::pair<const char*, const char*>>{
           {"a", "current"}, {"b", "failed"}, {"c", "updating"}, {"d", "offline"}}) {
    store.report_device({{"device_id", id}, {"status", status}}, "x");
  }
  const Json summary = store.distribution_summary();
  EXPECT_EQ(summary["devices"], 4);
  EXPECT_EQ(summary["current"], 1);
  EXPECT_EQ(summary["pending"], 1);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["released_packages"], 0);
}

// Supplies a manifest as the installer build describes it, with the checksum as the one part a
// test varies. The upper-case extension ".EXE" makes sure the installer is recognised regardless
// of case.
class InstallerSyncTest : public ReleaseCenterStoreTest {
 protected:
  Json manifest(std::string sha = kSha) const {
    // The extra pair of braces around the artifact makes "artifacts" an array with one object.
    // With one pair fewer, the JSON library would build a plain object from the two pairs.
    return {{"version", "10.4.1"},
            {"size", 123456},
            {"artifacts", {{{"name", "KavoDrellStudioSetup.EXE"}, {"sha256", sha}}}}};
  }
};

TEST_F(InstallerSyncTest, RegistersAndPublishesOncePerVersionAndChecksum) {
  // One call registers and publishes. The stored name is formed with the version and a lower-case
  // extension, the bytes come from the manifest's top-level size, and the publisher is a fixed
  // system name, as no person is involved.
  const Json first = store.sync_official_installer(manifest());
  EXPECT_EQ(first["state"], "released");
  EXPECT_EQ(first["artifact"], "KavoDrellStudioSetup-10.4.1.exe");
  EXPECT_EQ(first["sha256"], kSha) << "taken from the installer artifact";
  EXPECT_EQ(first["bytes"], 123456);
  EXPECT_EQ(first["published_by"], "system:release");
  EXPECT_EQ(first["release_notes"],
            "Offizieller, vom KavoDrell-Build erzeugter Windows-Installer.");

  // Version and checksum together identify an installer. Repeating the sync gives back the
  // existing record, ID included, so it can be run any number of times without piling up packages.
  EXPECT_EQ(store.sync_official_installer(manifest()), first);
  EXPECT_EQ(stored()["packages"].size(), 1u);

  const Json rebuilt = store.sync_official_installer(manifest(std::string(64, 'b')));
  EXPECT_NE(rebuilt["id"], first["id"]) << "a new checksum is a new package";
}

// An unusable manifest is answered with null and not with an exception, unlike a direct
// registration. A checksum of 63 characters, a blank version and an empty object all end this way,
// and no file is created.
TEST_F(InstallerSyncTest, ManifestWithoutAFullChecksumOrVersionGivesNothing) {
  EXPECT_TRUE(store.sync_official_installer(manifest(std::string(63, 'a'))).is_null());
  Json without_version = manifest();
  without_version["version"] = "  ";
  EXPECT_TRUE(store.sync_official_installer(without_version).is_null());
  EXPECT_TRUE(store.sync_official_installer(Json::object()).is_null());
  EXPECT_FALSE(fs::exists(store.path()));
}

// Eight threads share one store. Looking for an existing package and adding a new one must happen
// as a single step, or two threads could both find nothing and each register the installer.
TEST_F(InstallerSyncTest, ConcurrentSyncsRegisterTheInstallerOnce) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { store.sync_official_installer(manifest()); });
  }
  // The threads capture the fixture and write the file, so they must have ended before the file is
  // read and the test object goes away.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(stored()["packages"].size(), 1u);
}

// Acceptances are keyed by role, reviews by kind and blockers by ID, so a second decision under
// the same key overwrites the first and the counts stay at one.
TEST_F(ReleaseCenterStoreTest, LaterDecisionsReplaceEarlierOnes) {
  store.decide_acceptance("board", false, "noch offen", "anna");
  store.decide_acceptance("board", true, "ok", "ben");
  store.record_review("load", false, "Lasttest 1", "anna");
  const Json review = store.record_review("load", true, "Lasttest 2", "anna");
  const Json blocker = store.save_blocker("Absturz", false, "", "anna");
  // Passing the ID from the first call is what turns this into an update. The matching title plays
  // no part in the test's expectation of a single blocker.
  store.save_blocker("Absturz", true, "behoben", "ben", blocker["id"].get<std::string>());
  const Json document = stored();
  EXPECT_EQ(document["acceptances"].size(), 1u);
  EXPECT_EQ(document["acceptances"]["board"]["accepted"], true);
  // The record carries the SHA-256 of the evidence text, and it must be that of the second review,
  // not of the one it replaced.
  EXPECT_EQ(review["evidence_fingerprint"], kit::sha256_hex("Lasttest 2"));
  EXPECT_EQ(document["review_checks"]["load"], review);
  EXPECT_EQ(document["blockers"].size(), 1u);
  EXPECT_EQ(document["blockers"][blocker["id"].get<std::string>()]["resolved"], true);
}

// Components and rollouts know "stable" and "test". The package channel "preview" is not refused
// here but replaced, by "stable" for a component and by "test" for a rollout.
TEST_F(ReleaseCenterStoreTest, ComponentAndRolloutChannelsFallBackToTheirDefaults) {
  EXPECT_EQ(store.register_component("studio", "10.4.1", "preview", "a")["channel"], "stable");
  EXPECT_EQ(store.register_component("bot", "10.4.1", "test", "a")["channel"], "test");
  EXPECT_EQ(store.create_rollout("10.5", "preview", {{"min", "10.4"}}, "a")["channel"], "test");
  const Json rollout = store.create_rollout("10.5", "stable", {{"min", "10.4"}}, "a");
  EXPECT_EQ(rollout["channel"], "stable");
  EXPECT_EQ(rollout["compatibility"], Json({{"min", "10.4"}}));
  EXPECT_EQ(store.record_rollback(rollout["id"].get<std::string>(), true, "Log",
                                  "a")["evidence_fingerprint"],
            kit::sha256_hex("Log"));
}

TEST_F(ReleaseCenterStoreTest, LoadingFillsMissingMembersAndKeepsUnknownOnes) {
  // Stands for an older file: a lower version number, most members absent, a configuration that is
  // only partly filled, and keys the store does not know at the top level and inside the
  // configuration.
  write_document({{"version", 1},
                  {"note", "behalten"},
                  {"distribution_config",
                   {{"downloads_url", "https://dl.example.org"},
                    {"install_embed", {{"title", "Eigener Titel"}}},
                    {"extra", 1}}}});
  // Any saving call would do here. It loads the document, fills in what is missing and writes the
  // result back, which raises the version from 1 to 3.
  store.decide_warning("W-1", "akzeptiert", "anna");
  const Json document = stored();
  EXPECT_EQ(document["version"], 3);
  EXPECT_EQ(document["note"], "behalten");
  EXPECT_TRUE(document.contains("warning_decisions"));
  EXPECT_EQ(document["lts"]["branch"], "lts/10.x");
  const Json config = document["distribution_config"];
  EXPECT_EQ(config["downloads_url"], "https://dl.example.org");
  EXPECT_EQ(config["install_embed"]["title"], "Eigener Titel");
  EXPECT_EQ(config["install_embed"]["color"], "#009cff") << "merged field by field";
  EXPECT_EQ(config["extra"], 1);
  EXPECT_EQ(config["mobile_url"], std::string(DEFAULT_MOBILE_URL));

  struct stat info {};
  ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type. 0600 leaves reading and writing to
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(store.path().parent_path() / "release-center.tmp"));
}

// Trailing slashes are normalised differently: the downloads address loses both of them, while the
// mobile address ends in exactly one.
TEST_F(ReleaseCenterStoreTest, AddressesComeFromTheEnvironmentUntilTheFirstSave) {
  env.set("KAVODRELL_DOWNLOADS_PUBLIC_URL", "https://downloads.example.org//");
  env.set("KAVODRELL_MOBILE_PUBLIC_URL", "https://app.example.org/pwa//");
  Json config = ReleaseCenterStore::empty()["distribution_config"];
  EXPECT_EQ(config["downloads_url"], "https://downloads.example.org");
  EXPECT_EQ(config["mobile_url"], "https://app.example.org/pwa/");

  // This first save writes the addresses into the file, so the changed variable set next must no
  // longer have an effect on the configuration.
  store.register_component("studio", "1", "stable", "a");
  env.set("KAVODRELL_DOWNLOADS_PUBLIC_URL", "https://other.example.org");
  EXPECT_EQ(store.distribution_config()["downloads_url"], "https://downloads.example.org")
      << "the stored address wins once it is written";

  // Set but empty differs from unset. An unset variable gives the built-in default, an empty one
  // gives an empty address, which the closing slash turns into "/".
  env.set("KAVODRELL_MOBILE_PUBLIC_URL", "");
  EXPECT_EQ(ReleaseCenterStore::empty()["distribution_config"]["mobile_url"], "/")
      << "a set variable wins even when empty";
}

TEST_F(ReleaseCenterStoreTest, BrokenDocumentFailsEveryCall) {
  // Two kinds of damage are tried: text that is no JSON at all, and valid JSON whose top level is
  // an array where an object is needed. For the first the exception type is left open, for the
  // second it is fixed.
  write_file(store.path(), "{nicht json");
  EXPECT_ANY_THROW(store.distribution_config());
  EXPECT_ANY_THROW(store.register_component("a", "1", "stable", "x"));
  write_file(store.path(), "[]");
  EXPECT_THROW(store.public_catalog(), kit::ValueError);
  EXPECT_EQ(testing::slurp(store.path()), "[]");
}

TEST_F(ReleaseCenterStoreTest, HandbooksAreListedByNameWithSizeAndChecksum) {
  // A missing handbook folder gives an empty list and no error.
  EXPECT_EQ(store.handbooks(), Json::array());
  // The files are created in reverse order of name, so a listing that merely followed creation
  // would fail the test.
  write_file(handbook_folder() / "NOTFALL.md", "# Notfall\n");
  write_file(handbook_folder() / "ADMINISTRATION.md", "# Admin\n");
  write_file(handbook_folder() / "notes.txt", "nein");
  // A folder whose name ends in ".md" must be left out too, so checking the extension alone is not
  // enough.
  fs::create_directories(handbook_folder() / "ordner.md");
  const Json list = store.handbooks();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], Json({{"name", "ADMINISTRATION.md"},
                           {"bytes", 8},
                           {"sha256", kit::sha256_hex("# Admin\n")}}));
  EXPECT_EQ(list[1]["name"], "NOTFALL.md");
}

// The contract believes a manifest only as far as the folder bears it out: "signed" and "delta"
// each need both the statement in the manifest and the named file on disk.
TEST_F(ReleaseCenterStoreTest, InstallerContractReportsOnlyWhatIsReallyThere) {
  const fs::path manifest_file = releases() / std::string(INSTALLER_MANIFEST);
  struct Case {
    const char* name;
    const char* manifest;  // nullptr: no file
    std::vector<const char*> files;
    bool present;
    // The underscore is needed because signed is a C++ keyword.
    bool signed_;
    bool delta;
    const char* fallback;
  };
  // A manifest that cannot be read still counts as present, but it yields neither signature, delta
  // nor fallback. The file contents play no part, as a single "x" is enough for a signature or
  // delta file.
  const std::vector<Case> cases = {
      {"no manifest", nullptr, {}, false, false, false, ""},
      {"not JSON", "{kaputt", {}, true, false, false, ""},
      {"not an object", "[1]", {}, true, false, false, ""},
      {"signed, signature file missing",
       R"({"signature": {"status": "signed", "file": "setup.sig"}})",
       {},
       true,
       false,
       false,
       ""},
      {"signed with file",
       R"({"signature": {"status": "signed", "file": "setup.sig"}})",
       {"setup.sig"},
       true,
       true,
       false,
       ""},
      {"unsigned with file",
       R"({"signature": {"status": "unsigned", "file": "setup.sig"}})",
       {"setup.sig"},
       true,
       false,
       false,
       ""},
      {"delta with artifact and fallback",
       R"({"delta": {"supported": true, "artifact": "d.bin", "fallback": "voll.exe"}})",
       {"d.bin"},
       true,
       false,
       true,
       "voll.exe"},
      {"delta without artifact file",
       R"({"delta": {"supported": true, "artifact": "d.bin"}})",
       {},
       true,
       false,
       false,
       ""},
      // The named file lies outside "releases": a manifest name never leaves that folder.
      {"signature path outside releases",
       R"({"signature": {"status": "signed", "file": "../outside.sig"}})",
       {},
       true,
       false,
       false,
       ""},
  };
  // This file really exists one level above "releases", and clearing that folder does not remove
  // it. Without it the last case would pass simply because nothing was found.
  write_file(source() / "outside.sig", "sig");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. Otherwise the "setup.sig" of one case would still be
    // there for the next.
    fs::remove_all(releases());
    if (c.manifest != nullptr) {
      write_file(manifest_file, c.manifest);
    }
    for (const char* file : c.files) {
      write_file(releases() / file, "x");
    }
    EXPECT_EQ(store.installer_contract(), Json({{"present", c.present},
                                                {"signed", c.signed_},
                                                {"delta", c.delta},
                                                {"fallback", c.fallback}}));
  }
}

TEST_F(ReleaseCenterStoreTest, DiagnosticsTellWhetherKeysAreSetButNeverTheirValues) {
  env.set("DISCORD_TOKEN", "token-value-123");
  // A variable that is set but empty counts as not configured.
  env.set("KAVODRELL_BACKUP_TARGET", "");
  const Json diagnostics = store.diagnostics("10.4.1", {{"ready", true}}, {{"ready", false}});
  EXPECT_EQ(diagnostics["application_version"], "10.4.1");
  EXPECT_EQ(diagnostics["configured"]["DISCORD_TOKEN"], true);
  EXPECT_EQ(diagnostics["configured"]["KAVODRELL_BACKUP_TARGET"], false);
  EXPECT_EQ(diagnostics["configured"].size(), 5u);
  EXPECT_EQ(diagnostics["security_gate"], Json({{"ready", false}}));
  EXPECT_EQ(diagnostics["contains_secrets"], false);
  EXPECT_EQ(diagnostics["contains_private_content"], false);
  EXPECT_FALSE(diagnostics["platform"].get<std::string>().empty());
  // Searches the whole serialised answer, so the token would be noticed under any key and at any
  // depth.
  EXPECT_EQ(diagnostics.dump().find("token-value-123"), std::string::npos);
}

}  // namespace
}  // namespace kd::records::release_center
