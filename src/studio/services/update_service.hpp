#pragma once

// The studio's update check against the server's public update descriptor, the verified download
// of the offered installer and the dialog that offers it. The studio never starts the installer:
// it only saves it after checking its SHA-256 and opens the folder that holds it.

#include <QDialog>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"

class QPushButton;

namespace kd::studio::services {

// The whole numbers of the version text's digit runs, at most the first four (leading zeros
// dropped, so numbers of any size compare); a text without digits gives the single number "0".
std::vector<std::string> version_numbers(std::string_view version);
// Number by number; with an equal prefix the longer list is newer.
bool is_newer_version(std::string_view offered, std::string_view installed);
// `available` is true and the offered version is newer than the installed one.
bool reports_newer_update(const kit::Json& descriptor,
                          std::string_view installed = std::string_view());

class UpdateService final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* UPDATE_PATH = "/v1/public/studio/update";
  static constexpr std::size_t BLOCK_SIZE = 1024 * 1024;
  // An installer larger than this is no installer of ours; a download takes at most this long.
  static constexpr std::size_t MAX_INSTALLER_BYTES = std::size_t{2} << 30;
  static constexpr std::chrono::hours DOWNLOAD_DEADLINE{1};

  explicit UpdateService(QObject* parent = nullptr);
  // Breaks off a check still running, so none outlives the service.
  ~UpdateService() override;

  bool running() const { return running_.load(); }

  // Starts a check in the background unless one is running. A silent check reports failures to
  // nobody.
  void check_async(bool silent = true);

  // Blocks until a running check has ended (tests, shutdown); its signals still arrive queued.
  void wait_for_check();

  // Downloads the installer to a ".part" sibling of the destination while hashing it, checks the
  // digest and the signature status, and only then moves it over the destination. Fails with
  // kit::ValueError (or the transfer's kit::HttpError); a failure never touches the destination.
  // `ca_file` trusts only that certificate file instead of the system's (tests).
  static std::filesystem::path download_verified(
      const kit::Json& descriptor, const std::filesystem::path& destination,
      const std::optional<std::filesystem::path>& ca_file = std::nullopt);

 Q_SIGNALS:
  void update_available(kit::Json descriptor);
  // On success: true and the descriptor; on a failed check that was not silent: false, an empty
  // descriptor and the error text.
  void checked(bool ok, kit::Json descriptor, QString error);

 private:
  std::atomic<bool> running_{false};
  link::WorkerPool pool_;
};

class UpdateDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* DEFAULT_FILE_NAME = "KavoDrellStudioSetup.exe";

  explicit UpdateDialog(kit::Json descriptor, QWidget* parent = nullptr);
  // Breaks off a running download (its ".part" file is removed) without waiting for the file.
  ~UpdateDialog() override;

  // Starts the download of the offered installer (the button's action).
  void download();
  // Blocks until a running download has ended (tests); its outcome still arrives queued.
  void wait_for_download();
  // Trusts only this certificate file for the download (tests).
  void set_certificate_file(std::filesystem::path file) { ca_file_ = std::move(file); }

  const kit::Json& descriptor() const { return descriptor_; }
  QString notes_html() const;

 private:
  void finish_download(bool ok, const QString& path, const QString& error);

  kit::Json descriptor_;
  std::optional<std::filesystem::path> ca_file_;
  QPushButton* download_button_ = nullptr;
  link::WorkerPool pool_;
};

}  // namespace kd::studio::services
