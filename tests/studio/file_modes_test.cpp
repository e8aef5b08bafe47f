// Under the usual umask 022, what the studio's start, a document save, a ticket and a media import
// create is its owner's alone: with the umask every program sets first thing, and, for the local
// database and the folders, whatever the umask.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bot/tickets/store.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/database/database_manager.hpp"
#include "core/session/session_manager.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/system/paths.hpp"
#include "kit/file_modes.hpp"
#include "kit/json.hpp"
#include "link/remote_config.hpp"
#include "records/documents/document_store.hpp"
#include "records/media/control_data.hpp"
#include "studio/bootstrap/bootstrap.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/media/media_service.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;

class ScopedUmask final {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class FileModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", root_.path().string());
    env_.set("XDG_DATA_HOME", (root_.path() / "data-home").string());
    env_.set("KAVODRELL_CONTROL_DATA", (root_.path() / "control").string());
    // The bot's settings registry is the process's own: each test's start makes its file anew.
    core::reset_settings_registry();
    store_ = std::make_shared<core::MemoryCredentialStore>();
    core::set_credential_store(store_);
    dialogs::MessageBoxes::set_handler(
        [](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {});
  }
  void TearDown() override {
    bootstrap_.reset();
    core::SessionManager::logout();
    core::database::ConnectionManager::use_file(std::nullopt);
    dialogs::MessageBoxes::set_handler(nullptr);
    core::set_credential_store(nullptr);
    core::reset_settings_registry();
  }

  // The studio's start, a signed-in connection, a document saved, downloaded and deleted, a
  // folder, a ticket and a media import.
  void work() {
    // Located here, not in SetUp: finding the folder creates it.
    core::database::ConnectionManager::use_file(core::KDPaths::data() / "database" /
                                                "kavodrell.db");
    bootstrap_ = std::make_unique<bootstrap::Bootstrap>(views::main_window::PageFactories{
        {"dashboard", [] { return std::make_unique<views::main_window::StudioPage>(); }}});
    bootstrap_->run();
    link::RemoteControlConfig config("https://control.example.org", "max", "device-1", "Laptop");
    config.save();
    config.save_session("access-1", "refresh-1");

    records::documents::DocumentStore documents(records::media::control_data_root() / "documents");
    const kit::Json created = documents.create("satzung.md", "# Satzung", "Erika");
    const std::string id = created["id"].get<std::string>();
    documents.record_download(id, 1, "u1", "Erika");
    documents.create_folder("Vorstand", "Erika");
    documents.delete_document(id, "Erika", {"admin"});

    bot::tickets::TicketStore tickets(core::KDPaths::data() / "tickets.json");
    tickets.create(123456789, 42, "support", 987654321);

    const fs::path picture = root_.path() / "orca.png";
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor("#2a9d8f"));
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));
    views::media::MediaService media;
    ASSERT_EQ(media.import_files({picture}).size(), 1u);
  }

  // Every file and folder below the per-user folder and the control folder.
  std::vector<fs::path> created() const {
    std::vector<fs::path> found;
    for (const fs::path& base :
         {fs::path(core::KDPaths::appdata()), records::media::control_data_root()}) {
      found.push_back(base);
      for (const auto& entry : fs::recursive_directory_iterator(base)) found.push_back(entry);
    }
    return found;
  }

  // The files the test expects among them, by name.
  static void expect_present(const std::vector<fs::path>& found) {
    std::set<std::string> names;
    for (const fs::path& path : found) names.insert(path.filename().string());
    for (const char* name :
         {"kavodrell.db", "kavodrell.db-wal", "kavodrell.db-shm", "settings.json", "control.json",
          "tickets.json", "media.json", "index.json"}) {
      EXPECT_EQ(names.count(name), 1u) << name;
    }
  }

  kd::test::TempDir root_;
  kd::test::ScopedEnv env_;
  std::shared_ptr<core::MemoryCredentialStore> store_;
  std::unique_ptr<bootstrap::Bootstrap> bootstrap_;
};

TEST_F(FileModesTest, AfterTheProgramsStartEveryFileIsOwnerOnly) {
  const ScopedUmask usual(022);
  kit::use_owner_only_file_modes();  // what every program's main does first
  work();
  const std::vector<fs::path> found = created();
  expect_present(found);
  for (const fs::path& path : found) {
    EXPECT_EQ(mode_of(path), fs::is_directory(fs::symlink_status(path)) ? 0700 : 0600) << path;
  }
}

TEST_F(FileModesTest, TheDatabaseAndTheFoldersAreOwnerOnlyWhateverTheUmask) {
  const ScopedUmask usual(022);
  work();
  const std::vector<fs::path> found = created();
  expect_present(found);
  for (const fs::path& path : found) {
    const std::string name = path.filename().string();
    if (fs::is_directory(fs::symlink_status(path))) {
      EXPECT_EQ(mode_of(path), 0700) << path;
    } else if (name.rfind("kavodrell.db", 0) == 0) {
      EXPECT_EQ(mode_of(path), 0600) << path;
    }
  }
}

}  // namespace
}  // namespace kd::studio::test
