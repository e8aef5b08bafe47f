#pragma once

// The process-wide front of the members' avatars: a picture cache by member id, the change signal
// every avatar widget listens to, and the background download of a server member's missing
// picture. GUI thread only, except the download worker, which does nothing but the network call.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"
#include "studio/services/avatar_storage.hpp"

namespace kd::studio::services {

class AvatarService final : public QObject {
  Q_OBJECT
 public:
  // Fetches the picture bytes of a member id (the server by default); runs on a worker thread.
  using Downloader = std::function<std::string(const std::string& member_id)>;

  // Created on the first call, on the GUI thread; lives as long as the application.
  static AvatarService& instance();

  ~AvatarService() override;

  AvatarStorage& storage() { return storage_; }

  std::filesystem::path avatar_path(const QString& member_id) const;
  bool avatar_exists(const QString& member_id) const;

  // The cached picture, else the one loaded from the file (then cached); null without a file.
  QPixmap avatar(const QString& member_id);
  void clear_cache();
  void reload_avatar(const QString& member_id);

  bool set_avatar(const QString& member_id, const QString& image_path);
  bool set_avatar_bytes(const QString& member_id, const QByteArray& bytes);
  void delete_avatar(const QString& member_id);

  // Starts a background download when the record has an id and an avatar_reference, no local file
  // exists and no download for that id is under way. Reports only through avatar_changed.
  void request_remote_avatar(const kit::Json& member);

  // Tests: replace the server download (an empty function restores it), and wait for downloads.
  void set_downloader(Downloader downloader);
  void wait_for_downloads();
  bool is_fetching(const QString& member_id) const;

 Q_SIGNALS:
  void avatar_changed(const QString& member_id);
  // Internal: a worker hands its outcome to the GUI thread.
  void remote_avatar_fetched(const QString& member_id, const QByteArray& bytes, bool ok);

 private:
  explicit AvatarService(QObject* parent);
  void on_remote_avatar_fetched(const QString& member_id, const QByteArray& bytes, bool ok);

  AvatarStorage storage_;
  QHash<QString, QPixmap> cache_;
  mutable std::mutex fetching_lock_;
  std::set<QString> fetching_;
  Downloader downloader_;
  // Downloads are rare and small; a few at a time is plenty.
  link::WorkerPool pool_{4};
};

}  // namespace kd::studio::services
