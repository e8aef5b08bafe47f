/*
 * Tests the stored settings of the remote link: how a control address is normalised or refused,
 * how the JSON file is created, loaded and saved, and how session tokens and the older access key
 * go through the credential store. Most tests build a RemoteControlConfig directly or get one from
 * ensure, act on it, then read the file or the store back to check what really arrived there.
 * Expected messages are compared as full German texts, so a change of wording fails here too.
 * File, environment and store are shared state reached through the fixture, which is why the order
 * of writes and reads within a test matters.
 */
#include "link/remote_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "kit/uuid.hpp"
#include "remote_fixture.hpp"

namespace kd::link {
namespace {

namespace fs = std::filesystem;
using kit::Json;

// A file that cannot be read comes back as an empty string, so comparing two results does not by
// itself prove that the file exists.
std::string slurp(const fs::path& path) { return kit::read_text_file(path).value_or(""); }

// Creates the parent directory first, because a test may plant a file before any config was saved.
// The unnamed stream closes at the end of its statement, so the text is on disk before the next
// load.
void spit(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The buffer starts zeroed and its last byte is withheld from gethostname, so the result stays
// terminated even when a long name is cut. An empty result falls back to a fixed name, which the
// config's default device name has to match.
std::string this_host() {
  char buffer[HOST_NAME_MAX + 1] = {};
  ::gethostname(buffer, sizeof buffer - 1);
  return buffer[0] != '\0' ? buffer : "Windows-PC";
}

struct AddressCase {
  std::string address;
  std::string expected;  // the normalised address, or the German error
};

TEST(NormalizeControlUrl, AddressRule) {
  const std::string empty = "Die Control-URL darf nicht leer sein.";
  const std::string incomplete = "Bitte eine vollständige HTTP(S)-Adresse eintragen.";
  const std::string https_only =
      "Persönliche Zugriffsschlüssel dürfen nur über HTTPS übertragen werden.";
  const std::vector<AddressCase> cases = {
      {"  https://vps.example.org//  ", "https://vps.example.org"},
      {"HTTPS://Vps.Example.org:8443/api/", "HTTPS://Vps.Example.org:8443/api"},
      {"http://localhost:8000/", "http://localhost:8000"},
      {"http://LocalHost", "http://LocalHost"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://[::1]", "http://[::1]"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"Http://user@127.0.0.1:8080/x", "Http://user@127.0.0.1:8080/x"},
      {"http://vps.example.org", https_only},
      {"http://127.0.0.2:8000", https_only},
      {"http://localhost.example.org", https_only},
      {"http://[::2]:9000", https_only},
      {"", empty},
      {"  \t ", empty},
      {"///", empty},
      {"localhost:8000", incomplete},
      {"vps.example.org", incomplete},
      {"ftp://vps.example.org", incomplete},
      {"https://", incomplete},
      {"https:/vps.example.org", incomplete},
  };
  for (const auto& c : cases) {
    std::string result;
    // Result and error text land in the same string, so one comparison serves both kinds of row.
    // An exception of another type is not caught here and fails the test.
    try {
      result = normalize_control_url(c.address);
    } catch (const kit::ValueError& error) {
      result = error.what();
    }
    EXPECT_EQ(result, c.expected) << "'" << c.address << "'";
  }
}

class RemoteConfigTest : public RemoteTest {};

TEST_F(RemoteConfigTest, FirstEnsureWritesTheFile) {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  EXPECT_EQ(config.url(), DEFAULT_CONTROL_URL);
  EXPECT_EQ(config.username(), "");
  EXPECT_TRUE(kit::parse_uuid(config.device_id()));
  // 32 hex digits plus 4 hyphens make 36 characters, which pins the hyphenated spelling.
  EXPECT_EQ(config.device_id().size(), 36u);
  EXPECT_EQ(config.device_name(), this_host());

  const fs::path file = RemoteControlConfig::path();
  EXPECT_EQ(file, xdg_data_home() / "KavoDrell Studio" / "data" / "remote" / "control.json");
  Json expected = Json::object();
  expected["version"] = 2;
  expected["url"] = std::string(DEFAULT_CONTROL_URL);
  expected["username"] = "";
  expected["device_id"] = config.device_id();
  expected["device_name"] = this_host();
  // Comparing the text rather than parsed values also catches an additional member or a changed
  // layout.
  EXPECT_EQ(slurp(file), kit::dump_pretty(expected, 2, true));

  // Once written, the device id stays.
  EXPECT_EQ(RemoteControlConfig::ensure().device_id(), config.device_id());
  EXPECT_EQ(RemoteControlConfig::load().device_id(), config.device_id());
}

// Four threads save 25 times each, so 100 saves compete for the same target file.
TEST_F(RemoteConfigTest, ConcurrentSavesDoNotTripOverTheSharedTempFile) {
  const RemoteControlConfig config = RemoteControlConfig::ensure();
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // An exception leaving a thread function would end the whole process, so failures are
        // counted in an atomic and checked after the join.
        try {
          config.save();
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  // The threads hold references to config and failures, so they must be joined before those locals
  // are read or destroyed.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  // A torn file would count as missing and load with an empty device id, so this also checks that
  // the last save left complete JSON.
  EXPECT_EQ(RemoteControlConfig::load().device_id(), config.device_id());
}

TEST_F(RemoteConfigTest, UnusableFilesCountAsMissing) {
  // One valid array, one broken text and one valid string: parsing alone is not enough, the top
  // level must be an object.
  for (const std::string content : {"[1, 2]", "{kaputt", "\"text\""}) {
    spit(RemoteControlConfig::path(), content);
    const RemoteControlConfig loaded = RemoteControlConfig::load();
    EXPECT_EQ(loaded.url(), DEFAULT_CONTROL_URL) << content;
    EXPECT_EQ(loaded.device_id(), "") << content;
    // This call replaces the unusable file, so it has to run before the next check parses it.
    EXPECT_FALSE(RemoteControlConfig::ensure().device_id().empty()) << content;
    EXPECT_TRUE(Json::parse(slurp(RemoteControlConfig::path())).is_object()) << content;
  }
}

TEST_F(RemoteConfigTest, LoadReadsOnlyItsMembers) {
  spit(RemoteControlConfig::path(),
       R"({"version": 1, "url": "", "username": "max", "device_name": "Büro", "extra": 1})");
  const RemoteControlConfig first = RemoteControlConfig::load();
  // An empty url in the file is treated like a missing one and gives the default.
  EXPECT_EQ(first.url(), DEFAULT_CONTROL_URL);
  EXPECT_EQ(first.username(), "max");
  EXPECT_EQ(first.device_name(), "Büro");
  // No device id in the file: a fresh one per load, and ensure does not write one.
  EXPECT_NE(RemoteControlConfig::load().device_id(), first.device_id());
  // The file is a usable object, so ensure must leave its text alone, including the old version
  // number and the unknown member.
  const std::string before = slurp(RemoteControlConfig::path());
  RemoteControlConfig::ensure();
  EXPECT_EQ(slurp(RemoteControlConfig::path()), before);
}

TEST_F(RemoteConfigTest, SaveNormalisesAndRefusesBadAddresses) {
  RemoteControlConfig("  https://vps.example.org//  ", " max ", "id-1", "PC").save();
  const Json saved = Json::parse(slurp(RemoteControlConfig::path()));
  EXPECT_EQ(saved["url"], "https://vps.example.org");
  EXPECT_EQ(saved["username"], "max");

  // The refused save must fail before touching the target, so the old text stays and no temporary
  // file is left beside it.
  const std::string before = slurp(RemoteControlConfig::path());
  EXPECT_THROW(RemoteControlConfig("http://vps.example.org", "max", "id-1", "PC").save(),
               kit::ValueError);
  EXPECT_EQ(slurp(RemoteControlConfig::path()), before);
  EXPECT_FALSE(fs::exists(RemoteControlConfig::path().parent_path() / "control.tmp"));
}

TEST_F(RemoteConfigTest, SessionTokensLiveUnderTheDeviceAccounts) {
  const RemoteControlConfig without_id("https://vps.example.org", "max", "", "PC");
  // An empty device id is replaced by "default" in the account name, so such a config still has a
  // place to look for tokens.
  EXPECT_EQ(without_id._session_account("access"), "KavoDrellSession:default:access");
  store_->write(KEYRING_SERVICE, "KavoDrellSession:default:access", "a-default");
  store_->write(KEYRING_SERVICE, "KavoDrellSession:default:refresh", "r-default");
  EXPECT_EQ(without_id.session_tokens(),
            std::make_pair(std::string("a-default"), std::string("r-default")));

  // Same address and user but another device id: the tokens stored above are not found, and
  // missing entries give two empty strings instead of an error.
  const RemoteControlConfig other_device("https://vps.example.org", "max", "device-9", "PC");
  EXPECT_EQ(other_device.session_tokens(), std::make_pair(std::string(), std::string()));
}

TEST_F(RemoteConfigTest, SaveSessionWritesTheFileThenBothTokens) {
  const RemoteControlConfig config("https://vps.example.org/", "max", "device-1", "PC");
  // The config itself is const, so the new state is in the returned object, and later calls should
  // go on from that one.
  const RemoteControlConfig updated = config.save_session("access-1", "refresh-1", "  ");
  EXPECT_EQ(updated.username(), "max");  // an empty name keeps the saved one
  EXPECT_EQ(updated.url(), "https://vps.example.org");
  EXPECT_EQ(stored("KavoDrellSession:device-1:access"), "access-1");
  EXPECT_EQ(stored("KavoDrellSession:device-1:refresh"), "refresh-1");
  EXPECT_EQ(Json::parse(slurp(RemoteControlConfig::path()))["username"], "max");

  const RemoteControlConfig renamed = updated.save_session("access-2", "refresh-2", " erika ");
  EXPECT_EQ(renamed.username(), "erika");
  EXPECT_EQ(RemoteControlConfig::load().username(), "erika");
  EXPECT_EQ(RemoteControlConfig::load().device_id(), "device-1");

  // A record without device id gets one, and its tokens are found under it.
  const RemoteControlConfig fresh =
      RemoteControlConfig("https://vps.example.org", "max").save_session("a", "r");
  EXPECT_FALSE(fresh.device_id().empty());
  EXPECT_EQ(RemoteControlConfig::load().device_id(), fresh.device_id());
  // The lookup has to use the returned config, as the temporary it came from had no device id.
  EXPECT_EQ(fresh.session_tokens().first, "a");
}

TEST_F(RemoteConfigTest, ClearSessionKeepsFileAndLegacyKey) {
  const RemoteControlConfig config =
      RemoteControlConfig("https://vps.example.org", "max", "device-1", "PC")
          .save_session("a", "r");
  // The access key is trimmed before storing and has its own entry, so clearing the session leaves
  // it in place.
  config.save_token("  legacy-key  ");
  config.clear_session();
  EXPECT_EQ(config.session_tokens(), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(config.token(), "legacy-key");
  EXPECT_TRUE(fs::exists(RemoteControlConfig::path()));

  config.delete_token();
  EXPECT_EQ(config.token(), "");
  EXPECT_EQ(RemoteControlConfig("https://vps.example.org").token(), "");
  // A key made of blanks is empty after trimming and is refused rather than stored.
  EXPECT_EQ(error_text([&] { config.save_token("   "); }),
            "Der persönliche Zugriffsschlüssel darf nicht leer sein.");
}

struct StoreFailureCase {
  std::string name;
  std::function<void(const RemoteControlConfig&)> call;
  std::string text;
};

TEST_F(RemoteConfigTest, CredentialStoreFailuresCarryTheirTexts) {
  const RemoteControlConfig config("https://vps.example.org", "max", "device-1", "PC");
  const std::vector<StoreFailureCase> cases = {
      {"session_tokens", [](const auto& c) { c.session_tokens(); },
       "Die KavoDrell-Sitzung konnte nicht aus dem sicheren Windows-Anmeldedatenspeicher gelesen "
       "werden."},
      {"save_session", [](const auto& c) { c.save_session("a", "r"); },
       "Die KavoDrell-Sitzung konnte nicht sicher gespeichert werden."},
      {"token", [](const auto& c) { c.token(); },
       "Der persönliche Zugriffsschlüssel konnte nicht aus dem Windows-Anmeldedatenspeicher "
       "gelesen werden."},
      {"save_token", [](const auto& c) { c.save_token("key"); },
       "Der persönliche Zugriffsschlüssel konnte nicht sicher im Windows-Anmeldedatenspeicher "
       "gespeichert werden."},
  };
  // The config is built beforehand, so the failures come from the calls in the table and not from
  // setting it up.
  store_->set_unavailable(true);
  for (const auto& c : cases) {
    try {
      c.call(config);
      // Without this line a call that throws nothing would pass unnoticed. It does not abort the
      // test, so the remaining rows still run.
      ADD_FAILURE() << c.name << " did not fail";
    } catch (const CredentialError& error) {
      EXPECT_EQ(std::string(error.what()), c.text) << c.name;
    }
  }
  // The ones that clean up never fail.
  EXPECT_NO_THROW(config.clear_session());
  EXPECT_NO_THROW(config.delete_token());
}

TEST_F(RemoteConfigTest, UnreachableStoreHasItsOwnText) {
  // Dropping the fixture's store after setting an unknown backend name makes the next access
  // choose a backend from the variable, which then fails.
  env_.set(core::kCredentialBackendVariable, "kaputt");
  core::set_credential_store(nullptr);
  const RemoteControlConfig config("https://vps.example.org", "max", "device-1", "PC");
  EXPECT_EQ(error_text([] { _keyring(); }),
            "Der sichere Windows-Anmeldedatenspeicher ist nicht verfügbar. Bitte KavoDrell Studio "
            "neu installieren.");
  // The same cause surfaces with a different text here: session_tokens reports its own reading
  // error instead of passing on the one from _keyring.
  EXPECT_EQ(error_text([&] { config.session_tokens(); }),
            "Die KavoDrell-Sitzung konnte nicht aus dem sicheren Windows-Anmeldedatenspeicher "
            "gelesen werden.");
  EXPECT_NO_THROW(config.clear_session());
}

}  // namespace
}  // namespace kd::link
