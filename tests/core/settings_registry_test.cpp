/*
 * Runs SettingsRegistry against a real file in a temporary directory and an in-memory credential
 * store, so that the file, the stored secrets and the values in memory can be compared. Building a
 * registry already reads the file and may write it, so a test lays down its starting file and
 * prepares the store before the constructor runs. It then changes values through the pointers the
 * registry hands out, calls save() and looks at the file again. Failing stores, unreadable files
 * and repeated registration are checked for what they leave untouched.
 */
#include "core/settings/settings_registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QObject>
#include <QString>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/credentials/credential_store.hpp"
#include "core/logging/logger.hpp"
#include "kit/fs.hpp"
#include "support/temp_home.hpp"

namespace kd::core {
namespace {

namespace fs = std::filesystem;
using kit::Json;

class SettingsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemoryCredentialStore>();
    set_credential_store(store_);
  }
  void TearDown() override { set_credential_store(nullptr); }

  fs::path file() const { return dir_.path() / "data" / "settings.json"; }
  Json file_json() const { return Json::parse(kit::read_text_file_or_throw(file())); }
  // Creates the parent directory itself, because tests call this before a registry exists for the
  // path. Text written after construction would come too late for the load.
  void write_file(const std::string& text) const {
    fs::create_directories(file().parent_path());
    kit::write_in_place(file(), text);
  }

  test::TempDir dir_;
  // The same object that is installed globally, so a test can preload it, make it fail or look up
  // what the registry put there.
  std::shared_ptr<MemoryCredentialStore> store_;
};

TEST_F(SettingsRegistryTest, FirstUseWritesTheDefaults) {
  SettingsRegistry registry(file());
  // Compared as text rather than as JSON: this fixes the order of the members, the indent of four
  // spaces, the missing final newline and "debug" as a string, not a boolean.
  const std::string expected =
      "{\n"
      "    \"server_name\": \"KavoDrell\",\n"
      "    \"organization\": \"KavoDrell\",\n"
      "    \"footer\": \"KavoDrell Core • Kindness Carries Far\",\n"
      "    \"instagram_token\": \"\",\n"
      "    \"instagram_app_id\": \"\",\n"
      "    \"instagram_app_secret\": \"\",\n"
      "    \"debug\": \"true\",\n"
      "    \"member_role\": \"\",\n"
      "    \"verify_channel\": \"\",\n"
      "    \"verify_message\": \"\"\n"
      "}";
  EXPECT_EQ(kit::read_text_file_or_throw(file()), expected);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions: read and
  // write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto all = registry.all();
  ASSERT_EQ(all.size(), 10u);
  // Positions follow registration order, counted from zero, so the seventh member of the text
  // above is at 6.
  EXPECT_EQ(all[6]->id, "debug");
  EXPECT_EQ(all[6]->name, "Debugmodus");
  EXPECT_EQ(all[6]->category, "system");
  EXPECT_EQ(registry.get("nope"), nullptr);
}

TEST_F(SettingsRegistryTest, ASaveReplacesTheFileAsAWholeAndKeepsItPrivate) {
  const std::string old_text = "{\n    \"server_name\": \"Tierhilfe Süd\"\n}";
  write_file(old_text);
  // Starts readable for others, so that 0600 after the save must come from the registry and not
  // from the starting file.
  fs::permissions(file(), static_cast<fs::perms>(0644));
  SettingsRegistry registry(file());
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  // A reader that has the file open goes on seeing a whole file, never a cut or mixed one.
  std::ifstream reader(file(), std::ios::binary);

  registry.get("organization")->value = "Verein für Tiere";
  registry.save();

  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // A new inode shows that another file took the path instead of the old one being rewritten. The
  // open reader keeps the old inode in use, so its number cannot be given to the new file.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), old_text);
  const std::string text = kit::read_text_file_or_throw(file());
  // rfind with position 0 can match at the start only, which makes it a prefix test.
  EXPECT_EQ(text.rfind("{\n    \"server_name\": \"Tierhilfe Süd\",\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"organization\": \"Verein für Tiere\""), std::string::npos);
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(SettingsRegistryTest, PartialFilesAndExtraMembers) {
  write_file(R"({"server_name": "Tierhilfe", "debug": false, "fremd": "x"})");
  SettingsRegistry registry(file());
  EXPECT_EQ(registry.get("server_name")->value, "Tierhilfe");
  EXPECT_EQ(registry.get("organization")->value, "KavoDrell");
  EXPECT_EQ(registry.get("debug")->value, false);  // kept in its own JSON form
  registry.save();
  const Json saved = file_json();
  // Two known members were read and eight filled in from the defaults; the unknown one is dropped
  // at the save.
  EXPECT_EQ(saved.size(), 10u);
  EXPECT_FALSE(saved.contains("fremd"));
  EXPECT_EQ(saved["debug"], false);
}

TEST_F(SettingsRegistryTest, ClearTextSecretOfAnOlderFileMovesIntoTheStore) {
  write_file(R"({"instagram_token": "IGQ-alt", "instagram_app_secret": "s3cr3t"})");
  // Moved as soon as the file is read, not only at the next save.
  SettingsRegistry registry(file());
  EXPECT_EQ(registry.get("instagram_token")->value, "IGQ-alt");
  EXPECT_EQ(file_json()["instagram_token"], "");
  EXPECT_EQ(file_json()["instagram_app_secret"], "");
  EXPECT_EQ(store_->read(SettingsRegistry::kCredentialService, "instagram_token"), "IGQ-alt");
  EXPECT_EQ(store_->read(SettingsRegistry::kCredentialService, "instagram_app_secret"), "s3cr3t");

  // The file has lost the clear text by now, so a second registry can get the token from the store
  // alone.
  SettingsRegistry reread(file());
  EXPECT_EQ(reread.get("instagram_token")->value, "IGQ-alt");
}

TEST_F(SettingsRegistryTest, StoreValueWinsOverTheFile) {
  store_->write(SettingsRegistry::kCredentialService, "instagram_token", "aus-dem-speicher");
  write_file(R"({"instagram_token": "aus-der-datei"})");
  SettingsRegistry registry(file());
  EXPECT_EQ(registry.get("instagram_token")->value, "aus-dem-speicher");
  EXPECT_EQ(file_json()["instagram_token"], "");
  EXPECT_EQ(store_->read(SettingsRegistry::kCredentialService, "instagram_token"),
            "aus-dem-speicher");
}

TEST_F(SettingsRegistryTest, FailingStoreKeepsTheOldFileAndItsSecret) {
  const std::string old = R"({"instagram_token": "IGQ-alt"})";
  write_file(old);
  // Set before construction, because that is when secrets would move. Loading tolerates the
  // failure and leaves the file alone, while an explicit save throws; in both cases the only copy
  // of the secret survives.
  store_->set_unavailable(true);
  SettingsRegistry registry(file());
  EXPECT_EQ(kit::read_text_file_or_throw(file()), old);
  EXPECT_EQ(registry.get("instagram_token")->value, "IGQ-alt");
  registry.get("server_name")->value = "Neu";
  EXPECT_THROW(registry.save(), CredentialError);
  EXPECT_EQ(kit::read_text_file_or_throw(file()), old);
}

TEST_F(SettingsRegistryTest, UnreadableFileIsKeptBesideNotOverwritten) {
  std::vector<std::string> warnings;
  const QMetaObject::Connection logged =
      QObject::connect(&Logger::signals(), &LoggerSignals::message,
                       [&warnings](const QString& level, const QString& line) {
                         if (level == "WARNING") warnings.push_back(line.toStdString());
                       });
  // Beside what does not parse, a number beyond a double: the parser refuses it too.
  for (const std::string broken : {"{kaputt", R"({"server_name": "Alt", "debug": 1e999})"}) {
    SCOPED_TRACE(broken);
    // Clears the copy set aside by the previous pass, which would otherwise be counted again
    // below.
    fs::remove_all(file().parent_path());
    write_file(broken);
    warnings.clear();
    SettingsRegistry registry(file());
    // In the second text "Alt" stands before the refused number, yet it is not taken over: one bad
    // value sends the whole file back to the defaults.
    EXPECT_EQ(registry.get("server_name")->value, "KavoDrell");
    EXPECT_EQ(registry.get("debug")->value, "true");
    EXPECT_EQ(file_json()["server_name"], "KavoDrell");
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("settings.json.corrupt-", 0) == 0) {
        ++aside;
        EXPECT_EQ(kit::read_text_file_or_throw(entry.path()), broken);
      }
    }
    EXPECT_EQ(aside, 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(
        warnings[0].find("settings.json war nicht lesbar und wurde als settings.json.corrupt-"),
        std::string::npos)
        << warnings[0];
  }
  QObject::disconnect(logged);
}

TEST_F(SettingsRegistryTest, RegisteringAgainKeepsThePlace) {
  SettingsRegistry registry(file());
  // "footer" is already registered at index 2, so the new entry replaces it there; appending would
  // give eleven settings.
  registry.register_setting({"footer", "general", "Fußzeile", "neu", "x"});
  EXPECT_EQ(registry.all()[2]->name, "Fußzeile");
  EXPECT_EQ(registry.all().size(), 10u);
}

}  // namespace
}  // namespace kd::core
