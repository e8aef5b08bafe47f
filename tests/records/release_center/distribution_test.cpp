/*
 * Tests how download settings are normalised and published, and how a release gate combines
 * recorded decisions with files on disk. The distribution tests save a configuration or write the
 * document directly, then inspect the returned value, the stored JSON and the public catalogue.
 * The gate tests first put everything into an accepted state and then undo one thing, so that the
 * list of failing checks must name exactly that thing. The results of the reliability and security
 * gates are passed in as plain JSON, which lets a test set them without those stores.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/errors.hpp"
#include "records/release_center/release_center_store.hpp"
#include "records/reliability/reliability_store.hpp"
#include "records/security_center/security_center_store.hpp"
#include "release_center_test_support.hpp"

namespace kd::records::release_center {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using testing::kSha;
using testing::write_file;

using DistributionTest = testing::ReleaseCenterTest;

// Accepts one text with separators, a list or null. Entries are trimmed and anything that is not
// all digits is dropped, so "-1" and "1.5" vanish. The number 8 and the text "8" count as the same
// id.
TEST(DiscordIds, AreDigitsOnlyWithoutRepeatsInFirstSeenOrder) {
  struct Case {
    Json given;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"123; 456,abc, 123", {"123", "456"}},
      {Json::array({" 9 ", 8, "8", "-1", "1.5", ""}), {"9", "8"}},
      {"", Json::array()},
      {nullptr, Json::array()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_discord_ids(c.given), c.expected) << c.given.dump();
  }
  Json many = Json::array();
  for (int i = 1; i <= 150; ++i) {
    many.push_back(std::to_string(i));
  }
  // Of 150 distinct ids the first 100 are kept and the rest are cut off without an error, so the
  // last one left is "100".
  const Json kept = normalize_discord_ids(many);
  ASSERT_EQ(kept.size(), kMaxDiscordIds);
  EXPECT_EQ(kept.back(), "100");
}

// The leading hash is optional and case does not matter. A colour name, five digits, letters
// beyond f or null give the caller's fallback instead of an error.
TEST(EmbedColor, IsHashAndSixLowerCaseHexDigitsOrTheFallback) {
  struct Case {
    Json given;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"00AAFF", "#00aaff"}, {" #ABCDEF ", "#abcdef"}, {"red", "#009cff"},
      {"#12345", "#009cff"}, {"#gggggg", "#009cff"},   {nullptr, "#009cff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_color(c.given, "#009cff"), c.expected) << c.given.dump();
  }
}

TEST_F(DistributionTest, PlainHttpAddressIsRefusedAndNothingIsStored) {
  // The message starts with the key, so each address must be reported under its own name.
  // ADD_FAILURE marks the case as failed when no exception arrives, and the loop goes on to the
  // next key.
  for (const char* key : {"downloads_url", "mobile_url"}) {
    try {
      store.save_distribution_config({{key, "http://downloads.example.org"}}, "anna");
      ADD_FAILURE() << key;
    } catch (const kit::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), std::string(key) + " muss eine HTTPS-Adresse sein.");
    }
  }
  EXPECT_FALSE(fs::exists(store.path()));
}

TEST_F(DistributionTest, SavingNormalisesIdsEmbedsAndAddresses) {
  // Mixes valid, repairable and unusable values in one save: repairable ones are stored in cleaned
  // form and unusable ones inside an embed are replaced.
  const Json saved = store.save_distribution_config(
      {{"required_role_ids", "123; 456,abc, 123"},
       {"downloads_url", " https://dl.example.org/// "},
       {"enabled", 0},
       {"install_embed",
        {{"color", "00AAFF"},
         {"image_url", "http://bilder.example.org/a.png"},
         {"title", std::string(300, 't')}}},
       {"program_embed", {{"color", "red"}, {"image_url", " https://bilder.example.org/b.png"}}}},
      "anna");
  EXPECT_EQ(saved["required_role_ids"], Json({"123", "456"}));
  // Surrounding spaces and all trailing slashes go, so paths can be appended with a single slash
  // later.
  EXPECT_EQ(saved["downloads_url"], "https://dl.example.org");
  EXPECT_EQ(saved["enabled"], false);
  EXPECT_EQ(saved["install_embed"]["color"], "#00aaff");
  // A plain HTTP image is blanked, whereas a plain HTTP downloads address stops the whole save.
  // Only the optional picture is lost here.
  EXPECT_EQ(saved["install_embed"]["image_url"], "");
  // Titles are cut at 200 characters, and a description that was not given receives the default
  // text.
  EXPECT_EQ(saved["install_embed"]["title"].get<std::string>().size(), 200u);
  EXPECT_EQ(saved["install_embed"]["description"],
            "Waehle die passende KavoDrell-Anwendung oder rufe die Installationshilfe auf.");
  EXPECT_EQ(saved["program_embed"]["color"], "#00c7c7") << "each embed has its own fallback";
  EXPECT_EQ(saved["program_embed"]["image_url"], "https://bilder.example.org/b.png");
  EXPECT_EQ(saved["updated_by"], "anna");

  const Json document = stored();
  EXPECT_EQ(document["distribution_config"], saved);
  // Each save appends an event whose time equals the updated_at of the configuration, so the two
  // can be matched.
  EXPECT_EQ(document["distribution_events"].back(), Json({{"at", saved["updated_at"]},
                                                          {"kind", "distribution.config.updated"},
                                                          {"actor", "anna"}}));

  // Keys that are absent from a later save keep their stored values, including the colour inside
  // an embed that is not mentioned.
  const Json next = store.save_distribution_config({{"studio_role_ids", {"7"}}}, "ben");
  EXPECT_EQ(next["required_role_ids"], Json({"123", "456"})) << "untouched lists stay";
  EXPECT_EQ(next["install_embed"]["color"], "#00aaff");
}

TEST_F(DistributionTest, ProgramsWithBadDataAreDroppedAndAtMost50Kept) {
  // Two of these five survive: the first, which gets a generated id, and the hidden one. The
  // others have an address that is not HTTPS, no name, or are no object at all.
  Json programs = Json::array({
      {{"name", "Spendenquittung"}, {"download_url", "https://apps.example.org/q"}},
      {{"id", "ftp"}, {"name", "Alt"}, {"download_url", "ftp://apps.example.org/alt"}},
      {{"id", "anon"}},
      "kein Objekt",
      {{"id", "versteckt"}, {"name", "Intern"}, {"visible", false}},
  });
  for (int i = 0; i < 50; ++i) {
    programs.push_back({{"id", "p" + std::to_string(i)}, {"name", "P"}});
  }
  const Json saved = store.save_distribution_config({{"programs", programs}}, "anna");
  const Json& kept = saved["programs"];
  // The limit applies after unusable entries are dropped: 2 survivors plus p0 to p47 make 50, so
  // p48 and p49 are cut.
  ASSERT_EQ(kept.size(), kMaxConfiguredPrograms);
  const std::string new_id = kept[0]["id"];
  // A missing id is replaced by 32 lower-case hexadecimal digits.
  EXPECT_EQ(new_id.size(), 32u);
  EXPECT_EQ(new_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(kept[0]["platform"], "Web");
  EXPECT_EQ(kept[0]["visible"], true);
  // Hidden programs stay in the configuration; they are filtered out only when the public
  // catalogue is built.
  EXPECT_EQ(kept[1]["id"], "versteckt");
  EXPECT_EQ(kept.back()["id"], "p47");

  // An explicit null empties the list, which differs from leaving a key out.
  EXPECT_EQ(store.save_distribution_config({{"programs", nullptr}}, "anna")["programs"],
            Json::array());
}

TEST_F(DistributionTest, CatalogueOffersTheInstallerOnlyWhenItIsThere) {
  store.save_distribution_config({{"downloads_url", "https://dl.example.org"},
                                  {"mobile_url", "https://app.example.org/mobile//"},
                                  {"studio_role_ids", "42"}},
                                 "anna");
  // The version, hash, size and signature of the installer come from this manifest, while the
  // addresses are built from the saved configuration.
  const Json manifest{
      {"version", "10.4.1"},
      {"signature", {{"status", "signed"}, {"file", "setup.sig"}}},
      {"artifacts", {{{"name", "KavoDrellStudioSetup.exe"}, {"sha256", kSha}, {"size", 99}}}}};
  // The second argument says whether the installer is there. With true, the catalogue offers a
  // fixed address for the latest build and one that contains the version in both the folder and
  // the file name.
  const Json available = store.public_catalog(manifest, true);
  const Json& studio = available["programs"][0];
  EXPECT_EQ(studio["id"], "kavodrell-studio");
  EXPECT_EQ(studio["download_url"], "https://dl.example.org/latest/windows");
  EXPECT_EQ(studio["versioned_url"],
            "https://dl.example.org/releases/10.4.1/KavoDrellStudioSetup-10.4.1.exe");
  EXPECT_EQ(studio["sha256"], kSha);
  EXPECT_EQ(studio["size"], 99);
  EXPECT_EQ(studio["signature"]["status"], "signed");
  EXPECT_EQ(studio["required_role_ids"], Json({"42"}));
  EXPECT_EQ(available["current"], studio);
  // The mobile address ends in exactly one slash, even when saved with two, while the downloads
  // address has none.
  EXPECT_EQ(available["mobile_url"], "https://app.example.org/mobile/");
  const Json& web_app = available["programs"][1];
  EXPECT_EQ(web_app["download_url"], "https://app.example.org/mobile/");
  EXPECT_EQ(web_app["signature"], Json({{"status", "web-app"}}));
  EXPECT_EQ(web_app["platform"], "Android \u00b7 iOS \u00b7 Desktop-PWA");

  // Without the installer only the two links are blanked. The version and hash remain, so the
  // catalogue still describes the release.
  const Json missing = store.public_catalog(manifest, false);
  EXPECT_EQ(missing["current"]["download_url"], "");
  EXPECT_EQ(missing["current"]["versioned_url"], "");
  EXPECT_EQ(missing["current"]["version"], "10.4.1");
  EXPECT_EQ(missing["current"]["sha256"], kSha);

  // Called without arguments, the catalogue has the same shape with empty text, zero and an empty
  // object, so readers need not test for missing keys.
  const Json bare = store.public_catalog();
  EXPECT_EQ(bare["current"]["version"], "");
  EXPECT_EQ(bare["current"]["size"], 0);
  EXPECT_EQ(bare["current"]["signature"], Json::object());
}

TEST_F(DistributionTest, CatalogueListsConfiguredProgramsUnlessMarkedInvisible) {
  // Writes the document directly, because saving through the store would add defaults such as
  // visible and hide the case of an entry without it.
  Json document = ReleaseCenterStore::empty();
  document["distribution_config"]["programs"] = {
      {{"id", "a"}, {"name", "Sichtbar"}},
      {{"id", "b"}, {"name", "Versteckt"}, {"visible", false}},
      {{"id", "c"}, {"name", "Ohne Angabe"}, {"visible", true}}};
  write_document(document);
  const Json catalog = store.public_catalog();
  std::vector<std::string> ids;
  for (const auto& program : catalog["programs"]) {
    ids.push_back(program["id"]);
  }
  // The two built-in programs come first, followed by the configured ones in stored order. Only an
  // entry with visible set to false is left out; one without the flag is shown.
  EXPECT_EQ(ids, (std::vector<std::string>{"kavodrell-studio", "kavodrell-mobile", "a", "c"}));
  EXPECT_EQ(catalog["enabled"], true);
  EXPECT_EQ(catalog["downloads_url"], std::string(DEFAULT_DOWNLOADS_URL));
}

// Adds the accepted starting state for the gate tests. Decisions go through the store, while
// handbooks and installer files are written straight to the folders the gate looks at.
class ReleaseGateTest : public DistributionTest {
 protected:
  // Everything the gate asks for, recorded positively.
  void accept_everything() {
    for (const auto role : REQUIRED_ROLES) {
      store.decide_acceptance(role, true, "", "anna");
    }
    for (const auto kind : REQUIRED_REVIEWS) {
      store.record_review(kind, true, "Nachweis", "anna");
    }
    for (const auto name : REQUIRED_HANDBOOKS) {
      write_file(handbook_folder() / std::string(name), "# Handbuch\n");
    }
    // The manifest names the signature file, and that file must exist beside it for the signature
    // check to hold. Delta updates are marked unsupported, so that check is met by the named
    // fallback.
    write_file(releases() / std::string(INSTALLER_MANIFEST),
               R"({"signature": {"status": "signed", "file": "setup.sig"},)"
               R"( "delta": {"supported": false, "fallback": "KavoDrellStudioSetup.exe"}})");
    write_file(releases() / "setup.sig", "sig");
  }
  // Collects the keys in the order the gate reports them, so expected lists must use that order
  // too. An "ok" that is not a boolean makes get<bool>() throw.
  std::vector<std::string> failing(const Json& gate) const {
    std::vector<std::string> keys;
    for (const auto& check : gate["checks"]) {
      if (!check["ok"].get<bool>()) {
        keys.push_back(check["key"]);
      }
    }
    return keys;
  }

  const Json ready{{"ready", true}};
  const Json not_ready{{"ready", false}};
};

TEST_F(ReleaseGateTest, ReadyOnlyWhenEveryCheckHolds) {
  accept_everything();
  // Passing no document makes the store use its own saved state, so the blocker saved next changes
  // the following result.
  Json gate = store.gate_status(std::nullopt, ready, ready);
  EXPECT_TRUE(gate["ready"]) << gate.dump();
  EXPECT_FALSE(gate["production_acceptance_required"]);
  EXPECT_EQ(gate["checks"].size(), 9u);

  store.save_blocker("Login bricht ab", false, "", "anna");
  gate = store.gate_status(std::nullopt, ready, ready);
  EXPECT_FALSE(gate["ready"]);
  EXPECT_TRUE(gate["production_acceptance_required"]);
  EXPECT_EQ(failing(gate), std::vector<std::string>{"blockers"});
}

TEST_F(ReleaseGateTest, EachMissingAcceptanceOrEvidenceFlipsTheGate) {
  // A case is one change to the accepted state or one altered gate result, together with the
  // checks expected to fail. Leaving the others untouched proves that the checks do not affect one
  // another. In the security case the text "true" does not count as ready; only a boolean does.
  struct Case {
    const char* name;
    std::function<void()> change;
    Json reliability;
    Json security;
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"member did not accept",
       [&] { store.decide_acceptance("member", false, "", "m"); },
       ready,
       ready,
       {"roles"}},
      {"one review failed",
       [&] { store.record_review("accessibility", false, "", "m"); },
       ready,
       ready,
       {"reviews"}},
      {"reliability gate not ready", [] {}, not_ready, ready, {"reliability"}},
      {"security gate not ready", [] {}, ready, Json{{"ready", "true"}}, {"security"}},
      {"handbook missing",
       [&] { fs::remove(handbook_folder() / "BACKUP-RESTORE.md"); },
       ready,
       ready,
       {"handbooks"}},
      {"signature file missing",
       [&] { fs::remove(releases() / "setup.sig"); },
       ready,
       ready,
       {"installer_signature"}},
      {"neither delta nor fallback",
       [&] {
         // The signature entry is kept in the rewritten manifest. Without it the signature check
         // would fail as well and the case would no longer isolate the delta check.
         write_file(releases() / std::string(INSTALLER_MANIFEST),
                    R"({"signature": {"status": "signed", "file": "setup.sig"}})");
       },
       ready,
       ready,
       {"delta_or_fallback"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty folder so that nothing carries over from the previous one.
    // The folder itself is removed too and must be recreated. The change has to run after
    // accept_everything(), which would otherwise overwrite it.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    accept_everything();
    c.change();
    const Json gate = store.gate_status(std::nullopt, c.reliability, c.security);
    EXPECT_EQ(failing(gate), c.failing);
    EXPECT_FALSE(gate["ready"]);
  }
}

TEST_F(ReleaseGateTest, SixAcceptedRolesWithoutMemberAreNotEnough) {
  accept_everything();
  Json document = stored();
  // Removes the decision from a copy and passes that copy in, so the saved document still contains
  // all roles. The failure shows that the gate judges the document it is given, and that an absent
  // decision counts as not accepted.
  document["acceptances"].erase("member");
  EXPECT_EQ(failing(store.gate_status(document, ready, ready)), std::vector<std::string>{"roles"});
}

TEST_F(ReleaseGateTest, TakesTheResultsOfTheReliabilityAndSecurityGates) {
  accept_everything();
  // The two other stores get their own folder, apart from the files of the release store. It is
  // declared before them and so is removed only after they are gone.
  test::TempDir other;
  reliability::ReliabilityStore reliability_store{other.path() / "reliability", clock};
  security_center::SecurityCenterStore security_store{other.path() / "security", clock};
  const Json gate = store.gate_status(std::nullopt, reliability_store.gate_status(),
                                      security_store.gate_status());
  // Neither has recorded evidence, so neither is ready.
  EXPECT_EQ(failing(gate), (std::vector<std::string>{"reliability", "security"}));
}

TEST_F(ReleaseGateTest, WorkspaceListsTheRecordsAndAddsReportsAndGate) {
  accept_everything();
  store.register_component("studio", "10.4.1", "stable", "anna");
  // The workspace passes both gate results on to the release gate, which is why it reports ready
  // here.
  const Json workspace = store.workspace("10.4.1", ready, ready);
  for (const char* key : {"components", "rollouts", "rollbacks", "packages", "devices",
                          "acceptances", "review_checks", "blockers", "warning_decisions"}) {
    // Records such as acceptances are stored as objects keyed by name but handed out as lists,
    // including the ones that are still empty.
    EXPECT_TRUE(workspace[key].is_array()) << key;
  }
  EXPECT_EQ(workspace["components"][0]["name"], "studio");
  EXPECT_EQ(workspace["acceptances"].size(), REQUIRED_ROLES.size());
  EXPECT_EQ(workspace["handbooks"].size(), REQUIRED_HANDBOOKS.size());
  EXPECT_EQ(workspace["installer"]["signed"], true);
  EXPECT_EQ(workspace["diagnostics"]["application_version"], "10.4.1");
  EXPECT_EQ(workspace["distribution"]["devices"], 0);
  EXPECT_TRUE(workspace["gate"]["ready"]);
  EXPECT_EQ(workspace["lts"]["branch"], "lts/10.x");
  EXPECT_EQ(workspace["distribution_config"]["programs"], Json::array());
}

}  // namespace
}  // namespace kd::records::release_center
