/*
 * Tests the security centre's store by calling its methods and comparing the returned JSON with
 * the two files on disk: the records and the audit chain. A change saves the records and appends
 * an entry with a fingerprint of its details, whereas a subject export leaves only the entry. The
 * workspace and the gate are read back from both files, the accounts and sessions passed in, and
 * the environment. The last test cuts the writing short at different points and checks that
 * records and chain agree, or that the chain check reports the difference.
 */
#include "records/security_center/security_center_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "support/power_cut.hpp"
#include "support/temp_home.hpp"

namespace kd::records::security_center {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using store_tests::slurp;

// Counts line feeds, so an entry cut off before its line feed does not count as written. The power
// cut test needs exactly this.
std::size_t audit_lines(const fs::path& path) {
  const std::string text = slurp(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class SecurityCenterStoreTest : public ::testing::Test {
 protected:
  // The key makes the chain sealed and lets the gate's key check pass. The secrets are unset so
  // that values from the machine running the tests cannot get into the inventory.
  void SetUp() override {
    env.set(AUDIT_KEY_VARIABLE, "audit-key");
    for (const auto name : SECRET_NAMES) {
      env.unset(std::string(name));
    }
  }
  // Parsed from disk on each call, so a test compares what was really saved and not only what a
  // method returned.
  Json stored() const { return Json::parse(slurp(store.records_path())); }
  // The copy in last is needed because the final failing getline leaves line empty.
  Json last_audit() const {
    std::ifstream in(store.audit_path());
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
      last = line;
    }
    return Json::parse(last);
  }

  test::ScopedEnv env;
  test::TempDir dir;
  kit::FixedClock clock{kit::parse_iso_utc("2025-04-01T12:00:00+00:00").value()};
  // The subdirectory does not exist yet; the store has to create it with its first write.
  SecurityCenterStore store{dir.path() / "security", clock};
};

TEST_F(SecurityCenterStoreTest, RefusalsStoreAndAuditNothing) {
  // The unknown ids also show the order of the checks: "closed" is refused for its value although
  // "p" does not exist, and only the valid "approved" gets as far as the lookup. The same holds
  // for "maybe" and "keep".
  const std::vector<store_tests::Refusal> cases = {
      {"Kategorie fehlt.", [&] { store.save_retention("  ", 30, "x", "a"); }},
      {"Anfragetyp oder betroffene Person ist ungueltig.",
       [&] { store.create_privacy_request("export", "Jana", "", "a"); }},
      {"Anfragetyp oder betroffene Person ist ungueltig.",
       [&] { store.create_privacy_request("access", "  ", "", "a"); }},
      {"Ungueltiger Datenschutzstatus.",
       [&] { store.decide_privacy_request("p", "closed", "", "a"); }},
      {"Datenschutzanfrage nicht gefunden.",
       [&] { store.decide_privacy_request("p", "approved", "", "a"); }},
      {"Entscheidung muss keep oder revoke sein.",
       [&] { store.decide_recertification("c", "jana", "maybe", "a"); }},
      {"Rezertifizierung nicht gefunden.",
       [&] { store.decide_recertification("c", "jana", "keep", "a"); }},
      {"Pruefer und nicht-geheime Nachweisreferenz sind erforderlich.",
       [&] { store.attest_external_review("Kanzlei", " ", "2025-03-01", "a"); }},
  };
  store_tests::expect_refusals(cases, {store.records_path(), store.audit_path()});
}

TEST_F(SecurityCenterStoreTest, RetentionDaysAreClampedAndTheRuleIsAudited) {
  // Days are held between 1 and 3650, so 0 becomes 1 and 5000 becomes 3650. A legal basis of 600
  // characters is cut to 500. Neither is refused.
  EXPECT_EQ(store.save_retention("chat", 0, "Betrieb", "anna")["days"], 1);
  const Json rule = store.save_retention("chat", 5000, std::string(600, 'x'), "anna");
  EXPECT_EQ(rule["days"], 3650);
  EXPECT_EQ(rule["legal_basis"].get<std::string>().size(), 500u);
  EXPECT_EQ(stored()["retention"]["chat"], rule);
  EXPECT_EQ(stored()["retention"]["sessions"]["days"], 90) << "defaults stay";

  const Json entry = last_audit();
  EXPECT_EQ(entry["action"], "retention.updated");
  EXPECT_EQ(entry["entity_id"], "chat");
  // The fingerprint covers the rule as it was stored, with 3650 days and the shortened text, not
  // the arguments of the call.
  EXPECT_EQ(entry["detail_fingerprint"],
            kit::sha256_hex(kit::dump_python(rule, {.sort_keys = true, .ensure_ascii = true})));
  EXPECT_TRUE(store.verify_chain()["valid"]);
}

// The rules and records are collections: one of another type is damage, not an empty start that
// the next change would make final.
TEST_F(SecurityCenterStoreTest, ACollectionOfAnotherTypeIsDamageAndTheFileStays) {
  for (const char* collection : {"retention", "consents", "privacy_requests"}) {
    SCOPED_TRACE(collection);
    // Starts from a sound empty document and spoils one collection at a time, so a refusal can
    // only come from that one. An array stands where an object keyed by id or category belongs.
    Json damaged = SecurityCenterStore::empty();
    damaged[collection] = Json::array({{{"id", "c1"}}});
    // Both a change and a plain read must refuse the file; a read that took the damage for an
    // empty collection would report a false state.
    store_tests::expect_damage_refused(
        store.records_path(), damaged.dump(), "Die Datei des Sicherheitszentrums ist beschaedigt.",
        {[&] { store.record_consent("jana@example.org", "fotos", true, "Formular", "anna"); },
         [&] { store.gate_status(); }});
  }
  // The refusal comes before the append, so the chain has no entry for a change that was not made.
  EXPECT_FALSE(fs::exists(store.audit_path()));
}

TEST_F(SecurityCenterStoreTest, ALaterConsentForTheSamePersonAndPurposeReplacesTheEarlier) {
  store.record_consent("jana@example.org", "newsletter", true, "Formular", "anna");
  store.record_consent("jana@example.org", "fotos", true, "Formular", "anna");
  const Json later = store.record_consent("jana@example.org", "newsletter", false, "Mail", "ben");
  // The id is the hash of person and purpose joined by a colon. The same pair therefore meets the
  // same key, while "fotos" gets its own, which leaves two consents after three calls.
  EXPECT_EQ(later["id"], kit::sha256_hex("jana@example.org:newsletter"));
  const Json consents = stored()["consents"];
  ASSERT_EQ(consents.size(), 2u);
  EXPECT_EQ(consents[later["id"].get<std::string>()], later);
  // The document keeps insertion order, so removing and adding the consent again would have moved
  // it behind "fotos".
  EXPECT_EQ(consents.begin().key(), later["id"]) << "keeps its place";
}

TEST_F(SecurityCenterStoreTest, PrivacyRequestCollectsItsHistory) {
  const Json request = store.create_privacy_request("deletion", " Jana ", "Bitte loeschen", "anna");
  EXPECT_EQ(request["status"], "received");
  EXPECT_EQ(request["subject"], "Jana");
  // Creating a request is not part of its history; only decisions are added.
  EXPECT_EQ(request["history"], Json::array());
  const std::string id = request["id"];
  store.decide_privacy_request(id, "in_progress", "", "ben");
  const Json decided = store.decide_privacy_request(id, "completed", "erledigt", "ben");
  EXPECT_EQ(decided["status"], "completed");
  ASSERT_EQ(decided["history"].size(), 2u);
  EXPECT_EQ(decided["history"][1]["note"], "erledigt");
  EXPECT_EQ(decided["history"][1]["actor"], "ben");
  EXPECT_EQ(last_audit()["action"], "privacy.request.status");
  // One entry for the creation and one for each of the two decisions.
  EXPECT_EQ(audit_lines(store.audit_path()), 3u);
}

TEST_F(SecurityCenterStoreTest, RecertificationReviewsOnlySensitiveRolesAndCompletes) {
  // Jana's "member" is dropped and her double "admin" is merged, which leaves two sorted roles.
  // Gast has no sensitive role and is left out, while "press" is enough to include otto.
  const Json accounts = Json::array({
      {{"username", "jana"}, {"roles", {"member", "treasurer", "admin", "admin"}}},
      {{"username", "gast"}, {"roles", {"member", "guest"}}},
      {{"username", "otto"}, {"roles", {"press"}}},
  });
  const Json campaign = store.start_recertification("Q2", accounts, "2025-06-30", "anna");
  ASSERT_EQ(campaign["subjects"].size(), 2u);
  EXPECT_EQ(campaign["subjects"][0]["roles"], Json({"admin", "treasurer"}));
  EXPECT_EQ(campaign["subjects"][0]["decision"], "pending");
  EXPECT_EQ(campaign["status"], "open");
  const std::string id = campaign["id"];

  // The inner catch checks the message and throws again so that EXPECT_THROW can check the type.
  // An exception of another type passes the catch and fails there.
  EXPECT_THROW(
      {
        try {
          store.decide_recertification(id, "gast", "keep", "anna");
        } catch (const kit::ValueError& error) {
          EXPECT_STREQ(error.what(), "Person nicht in dieser Rezertifizierung.");
          throw;
        }
      },
      kit::ValueError);
  // Otto is still pending after the first decision, so the campaign stays open. The second
  // decision leaves no one pending and completes it.
  EXPECT_EQ(store.decide_recertification(id, "jana", "keep", "anna")["status"], "open");
  const Json done = store.decide_recertification(id, "otto", "revoke", "ben");
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["subjects"][1]["reviewer"], "ben");
  EXPECT_EQ(done["subjects"][1]["decision"], "revoke");
}

TEST_F(SecurityCenterStoreTest, RecertificationWithoutSensitiveRolesStaysOpen) {
  // No one is pending here either, yet the campaign is not completed: an empty list of subjects
  // does not count as a finished review.
  const Json campaign = store.start_recertification(
      "Q3", Json::array({{{"username", "gast"}, {"roles", {"member", "guest"}}}}), "", "anna");
  EXPECT_EQ(campaign["subjects"], Json::array());
  EXPECT_EQ(campaign["status"], "open");
}

TEST_F(SecurityCenterStoreTest, SubjectExportLeavesOutSecretsAndIsNotStored) {
  // Mixes plain fields with password, token, recovery and two-factor data, so the export has
  // something to leave out.
  const Json account{{"id", 17},
                     {"username", "jana"},
                     {"email", "jana@example.org"},
                     {"password_hash", "$2b$hash"},
                     {"token_hash", "tok"},
                     {"recovery_codes", {"a", "b"}},
                     {"two_factor_secret", "JBSWY3DP"}};
  const Json exported = store.create_subject_export(account, {{"donations", 3}}, "anna");
  EXPECT_EQ(exported["subject"], "jana");
  // Comparing the whole object also catches a secret field that slips through under its own name.
  EXPECT_EQ(exported["account"],
            Json({{"id", 17}, {"username", "jana"}, {"email", "jana@example.org"}}));
  EXPECT_EQ(exported["portal"], Json({{"donations", 3}}));
  // A null for the portal data becomes an empty object, so readers of the export find the same
  // type each time.
  EXPECT_EQ(store.create_subject_export(account, nullptr, "anna")["portal"], Json::object());

  // Nothing else in this test saves records, so a file here could only come from the export.
  EXPECT_FALSE(fs::exists(store.records_path()));
  const std::string chain = slurp(store.audit_path());
  // The address may appear in the export but not in the chain, which holds a fingerprint of the
  // details instead of the details.
  for (const char* secret : {"$2b$hash", "JBSWY3DP", "jana@example.org"}) {
    EXPECT_EQ(chain.find(secret), std::string::npos) << secret;
  }
  const Json entry = last_audit();
  EXPECT_EQ(entry["action"], "privacy.export.created");
  // The entry names the account by its id, as text, and not by the username.
  EXPECT_EQ(entry["entity_id"], "17");
}

TEST_F(SecurityCenterStoreTest, SecretInventoryShowsAtMostTheLastFourCharacters) {
  env.set("DISCORD_TOKEN", "MTIzNDU2Nzg5.geheim.wxyz");
  env.set("SMTP_PASSWORD", "abcd");
  env.set("META_ACCESS_TOKEN", "");
  const Json workspace = store.workspace(Json::array(), Json::object());
  const Json inventory = workspace["secret_inventory"];
  ASSERT_EQ(inventory.size(), SECRET_NAMES.size());
  // The indexes below are fixed places in the inventory, so a name added or moved in SECRET_NAMES
  // shifts what these checks look at.
  EXPECT_EQ(inventory[0], Json({{"name", "DISCORD_TOKEN"},
                                {"configured", true},
                                {"hint", "\u2026wxyz"},
                                {"value_exposed", false}}));
  EXPECT_EQ(inventory[2]["configured"], false);
  EXPECT_EQ(inventory[2]["hint"], "");
  EXPECT_EQ(inventory[1]["hint"], "") << "unset";
  // A value of exactly four characters would be given away completely by its last four, so only
  // the ellipsis is shown.
  EXPECT_EQ(inventory[5]["hint"], "\u2026");
  // Searches the whole workspace and not just the inventory, so a secret that leaks into another
  // section is found as well.
  const std::string text = workspace.dump();
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  EXPECT_EQ(text.find("abcd"), std::string::npos);
}

TEST_F(SecurityCenterStoreTest, WorkspaceSummarisesSessionsAndListsNewestFirst) {
  const Json older = store.create_privacy_request("access", "A", "", "anna");
  // The hour between the two requests gives them different times; with the fixed clock standing
  // still, newest first would not be defined.
  clock.advance(std::chrono::hours(1));
  const Json newer = store.create_privacy_request("access", "B", "", "anna");
  const Json accounts = Json::array({{{"username", "a"}, {"two_factor_enabled", true}},
                                     {{"username", "b"}, {"emergency_access", true}},
                                     {{"username", "c"}, {"two_factor_enabled", true}}});
  // Active sessions are the sum of the list lengths: 2 + 1 + 0 = 3. An account without a flag
  // counts as not having it, so a and c make two users with two factors and b is the one emergency
  // account.
  const Json sessions{{"a", {1, 2}}, {"b", {3}}, {"c", Json::array()}};
  const Json workspace = store.workspace(accounts, sessions);
  EXPECT_EQ(workspace["session_summary"],
            Json({{"active", 3}, {"two_factor_users", 2}, {"emergency_accounts", 1}}));
  EXPECT_EQ(workspace["privacy_requests"][0]["id"], newer["id"]);
  EXPECT_EQ(workspace["privacy_requests"][1]["id"], older["id"]);
  // Nothing was saved for retention, so these are the default rules.
  EXPECT_EQ(workspace["retention"].size(), 4u);
  EXPECT_TRUE(workspace["audit_chain"]["valid"]);
  EXPECT_EQ(workspace["audit_chain"]["entries"], 2);
  EXPECT_FALSE(workspace.contains("external_reviews"));
  EXPECT_TRUE(workspace["gate"]["external_review_required"]);
}

TEST_F(SecurityCenterStoreTest, GateNeedsRulesAnIntactSealedChainAndAnExternalReview) {
  // Collects the keys of the failed checks in the gate's order, so one comparison shows both what
  // fails and that nothing else does.
  auto failing = [&] {
    std::vector<std::string> keys;
    const Json gate = store.gate_status();
    for (const auto& check : gate["checks"]) {
      if (!check["ok"].get<bool>()) {
        keys.push_back(check["key"]);
      }
    }
    return keys;
  };
  // The default rules, the empty chain and the key from SetUp already satisfy the other checks.
  EXPECT_EQ(failing(), std::vector<std::string>{"external_review"});
  store.attest_external_review("Kanzlei Berg", "Bericht 2025-07", "2025-03-20", "anna");
  const Json gate = store.gate_status();
  EXPECT_TRUE(gate["ready"]);
  EXPECT_FALSE(gate["external_review_required"]);
  EXPECT_EQ(gate["checks"][1]["label"], "Audit-Kette unveraendert");

  env.unset(AUDIT_KEY_VARIABLE);
  EXPECT_EQ(failing(), (std::vector<std::string>{"audit_chain", "audit_key"}))
      << "entries sealed under the key no longer verify without it";

  // The key is put back so that the chain verifies again. The changed document is only passed to
  // the gate and not saved, which shows that the gate judges the document it is given.
  env.set(AUDIT_KEY_VARIABLE, "audit-key");
  Json document = stored();
  document["retention"] = Json::object();
  EXPECT_FALSE(store.gate_status(document)["checks"][0]["ok"]);
}

TEST_F(SecurityCenterStoreTest, FileKeepsUnknownKeysAndFillsMissingOnes) {
  fs::create_directories(store.records_path().parent_path());
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the store reads it. The document has an unknown key and lacks several known
  // collections.
  std::ofstream(store.records_path())
      << R"({"version": 1, "retention": {"fotos": {"days": 30, "legal_basis": "Einwilligung"}},)"
      << R"( "dpo": "Frau Berg"})";
  store.save_retention("audit", 100, "Recht", "anna");
  const Json document = stored();
  EXPECT_EQ(document["dpo"], "Frau Berg");
  EXPECT_TRUE(document.contains("external_reviews"));
  // The stored "fotos" and the new "audit" make two; merging in the defaults would give more.
  EXPECT_EQ(document["retention"].size(), 2u)
      << "stored rules are not merged with the default ones";
  EXPECT_EQ(document["retention"]["fotos"]["days"], 30);
  // No temporary file may be left beside the records after a successful save.
  EXPECT_FALSE(fs::exists(store.records_path().parent_path() / "security-center.tmp"));
}

TEST_F(SecurityCenterStoreTest, ACutChangeIsInRecordsAndChainInNeitherOrReportedByTheCheck) {
  // Pairs a change with the test that finds it in the records, so both kinds of change share the
  // same checks.
  struct Change {
    const char* name;
    std::function<void(SecurityCenterStore&)> run;
    // Whether the records show the change; empty for an entry that changes no record.
    std::function<bool(const Json&)> in_records;
  };
  const std::vector<Change> changes = {
      {"an audit entry",
       [](SecurityCenterStore& s) {
         s.audit("a", "privacy.export.created", "u1", {{"n", 1}});
       },
       nullptr},
      {"a consent with its entry",
       [](SecurityCenterStore& s) { s.record_consent("Tom", "Newsletter", true, "web", "a"); },
       [](const Json& records) { return records["consents"].size() == 2; }},
  };
  // The seed lies beside the store's directory, so clearing that directory before each cut leaves
  // the seed untouched.
  const fs::path seed = dir.path() / "seed";
  {
    SecurityCenterStore seeding(seed, clock);
    seeding.record_consent("Jana", "Newsletter", true, "web", "a");
  }
  // The starting count is measured and not assumed, so the checks below need only ask for this
  // number or one more.
  const std::size_t seed_entries = audit_lines(seed / "security-audit.jsonl");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The first function restores the seed, the second makes the change through the file system it
    // is given, and the third judges the files that are left.
    test::for_each_power_cut(
        [&] {
          // The directory is cleared first because a copy without options fails on files that
          // already exist.
          fs::remove_all(store.records_path().parent_path());
          fs::copy(seed, store.records_path().parent_path());
        },
        [&](kit::FileSystem& file_system) {
          // A new store for each cut carries no state over from an earlier run and writes through
          // the file system that can be cut. The fixture's store, which reads the result, uses the
          // ordinary one.
          SecurityCenterStore cut_store(store.records_path().parent_path(), clock, file_system);
          change.run(cut_store);
        },
        [&](const test::PowerCut& cut) {
          const std::size_t entries = audit_lines(store.audit_path());
          // A failed ASSERT only leaves this lambda, so the remaining cuts are still checked.
          ASSERT_TRUE(entries == seed_entries || entries == seed_entries + 1) << entries;
          const bool in_chain = entries == seed_entries + 1;
          // An entry that changes no record has nothing to look for, so it takes the chain's
          // answer and cannot disagree with it.
          const bool in_records = change.in_records ? change.in_records(stored()) : in_chain;
          const bool valid = store.verify_chain()["valid"].get<bool>();
          if (cut.acknowledged) {
            EXPECT_TRUE(in_records && in_chain && valid);
          }
          // A cut may leave the consent in the records without its entry, but then the check must
          // report the chain as broken. The one forbidden outcome is a difference that the check
          // calls whole.
          EXPECT_TRUE(in_records == in_chain || !valid)
              << "the records " << (in_records ? "hold" : "lack") << " the change, the chain "
              << (in_chain ? "holds" : "lacks") << " its entry, and the check finds it whole";
          // The next change neither hides a reported gap nor breaks a whole chain.
          store.record_consent("Ida", "Spenden", false, "brief", "a");
          EXPECT_EQ(store.verify_chain()["valid"].get<bool>(), valid);
        });
  }
}

}  // namespace
}  // namespace kd::records::security_center
