/*
 * Checks the places where credentials can be kept and how one is chosen. A shared routine runs the
 * same reads, writes and removals against the memory store and the Secret Service store, so both
 * are held to the same behaviour. The store in use is process-wide state: tests that go through
 * credential_store() first reset it with a null pointer, which makes the next call choose again
 * from the setting. The last test follows secrets from the settings registry into the keyring and
 * back.
 */
#include "core/credentials/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/settings/settings_registry.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "support/temp_home.hpp"

namespace kd::core {
namespace {

// The contract every backend keeps.
void exercise_store(CredentialStore& store) {
  // A random name keeps runs apart. In a real keyring, entries left by an aborted run would
  // otherwise break the first check, which expects nothing stored.
  const std::string service = "KavoDrell Test " + kit::token_hex(4);
  EXPECT_FALSE(store.read(service, "anna").has_value());
  store.write(service, "anna", "geheim-1");
  store.write(service, "bert", "geheim-2");
  EXPECT_EQ(store.read(service, "anna"), "geheim-1");
  // Writing again replaces the value instead of adding a second entry, and the umlauts must
  // survive the round trip.
  store.write(service, "anna", "neu äöü");
  EXPECT_EQ(store.read(service, "anna"), "neu äöü");
  EXPECT_EQ(store.read(service, "bert"), "geheim-2");
  EXPECT_FALSE(store.read("other " + service, "anna").has_value());
  // The result tells whether something was removed, so removing twice gives true and then false,
  // without an error.
  EXPECT_TRUE(store.remove(service, "anna"));
  EXPECT_FALSE(store.remove(service, "anna"));
  EXPECT_FALSE(store.read(service, "anna").has_value());
  EXPECT_TRUE(store.remove(service, "bert"));
}

TEST(CredentialStoreTest, MemoryBackendKeepsTheContract) {
  MemoryCredentialStore store;
  exercise_store(store);
}

// A store that cannot be reached must not look like one without an entry. Reading a missing entry
// gives an empty optional, while an unreachable store throws.
TEST(CredentialStoreTest, UnavailableStoreRaisesCredentialError) {
  MemoryCredentialStore store;
  store.set_unavailable(true);
  EXPECT_THROW(store.read("s", "a"), CredentialError);
  EXPECT_THROW(store.write("s", "a", "x"), CredentialError);
  EXPECT_THROW(store.remove("s", "a"), CredentialError);
}

TEST(CredentialStoreTest, BackendIsChosenBySettingAndUnknownNamesAreRefused) {
  test::ScopedEnv env;
  set_credential_store(nullptr);
  env.set(kCredentialBackendVariable, "memory");
  EXPECT_NE(dynamic_cast<MemoryCredentialStore*>(&credential_store()), nullptr);

  set_credential_store(nullptr);
  env.set(kCredentialBackendVariable, "klartext-datei");
  // An unknown name is an error and does not fall back to another backend, so a typing mistake in
  // the setting cannot quietly change where secrets are kept.
  EXPECT_THROW(credential_store(), CredentialError);

  set_credential_store(nullptr);
  env.set(kCredentialBackendVariable, "secret-service");
  // Choosing this backend has to work without a keyring, since this test also takes part in the
  // normal run.
  EXPECT_NE(dynamic_cast<SecretServiceCredentialStore*>(&credential_store()), nullptr);
  // Leaves no chosen store behind for the tests that follow in the same process.
  set_credential_store(nullptr);
}

// These run against a real Secret Service in a private D-Bus session (see the secret-service
// test in CMake); in the normal run there is no keyring to talk to.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("KD_TEST_SECRET_SERVICE");
    if (flag == nullptr || std::string(flag) != "1") {
      // Skipping in SetUp also keeps the test body from running, so the keyring is not touched.
      GTEST_SKIP() << "needs a private Secret Service session";
    }
  }
};

TEST_F(SecretServiceTest, BackendKeepsTheContract) {
  SecretServiceCredentialStore store;
  exercise_store(store);
}

TEST_F(SecretServiceTest, RegistrySecretsRoundTripThroughTheKeyring) {
  set_credential_store(nullptr);  // the configured backend: the real Secret Service
  test::TempDir dir;
  const auto file = dir.path() / "settings.json";
  {
    // The inner block ends this registry before the file is read, so the second one can only know
    // the values from what was saved.
    SettingsRegistry registry(file);
    registry.get("instagram_token")->value = "IGQ-token";
    registry.get("instagram_app_secret")->value = "app-secret";
    registry.save();
  }
  const std::string text = kit::read_text_file_or_throw(file);
  // The file must not contain the secrets in plain text; they belong in the keyring alone.
  EXPECT_EQ(text.find("IGQ-token"), std::string::npos);
  EXPECT_EQ(text.find("app-secret"), std::string::npos);
  SettingsRegistry again(file);
  EXPECT_EQ(again.get("instagram_token")->value, "IGQ-token");
  EXPECT_EQ(again.get("instagram_app_secret")->value, "app-secret");
  // Saving an empty value deletes the keyring entry instead of storing an empty one. This also
  // clears up after the test, which uses the registry's real service name.
  again.get("instagram_token")->value = "";
  again.get("instagram_app_secret")->value = "";
  again.save();
  EXPECT_FALSE(
      credential_store().read(SettingsRegistry::kCredentialService, "instagram_token").has_value());
}

}  // namespace
}  // namespace kd::core
