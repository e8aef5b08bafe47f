/*
 * Serves member pictures from memory, reads them from disk on first use and fetches missing ones
 * in the background. A successful store or a deletion goes through reload_avatar, which refreshes
 * the cache and then announces the change. request_remote_avatar marks an id in fetching_ and
 * starts a worker; its outcome returns through a queued signal to on_remote_avatar_fetched, which
 * stores the bytes and removes the mark.
 */
#include "studio/services/avatar_service.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QThread>

#include <system_error>
#include <utility>

#include "link/remote_client.hpp"

namespace kd::studio::services {

namespace {

std::string server_download(const std::string& member_id) {
  link::RemoteControlClient client = link::RemoteControlClient::from_saved_config();
  return client.download_member_avatar(member_id);
}

}  // namespace

AvatarService& AvatarService::instance() {
  // The application owns the service as its child. QPointer turns null when the service is
  // deleted, so this static never dangles.
  static QPointer<AvatarService> service;
  if (!service) service = new AvatarService(QCoreApplication::instance());
  return *service;
}

AvatarService::AvatarService(QObject* parent) : QObject(parent), downloader_(server_download) {
  connect(this, &AvatarService::remote_avatar_fetched, this,
          &AvatarService::on_remote_avatar_fetched, Qt::QueuedConnection);
}

// Jobs capture this and emit its signals, so the pool is shut down while the members still exist.
AvatarService::~AvatarService() { pool_.shutdown(); }

std::filesystem::path AvatarService::avatar_path(const QString& member_id) const {
  return storage_.avatar_path(member_id);
}

bool AvatarService::avatar_exists(const QString& member_id) const {
  std::error_code ignored;
  return std::filesystem::exists(avatar_path(member_id), ignored);
}

QPixmap AvatarService::avatar(const QString& member_id) {
  const auto cached = cache_.constFind(member_id);
  if (cached != cache_.constEnd()) return *cached;
  // A missing file is not cached, so a picture stored later is found by the next call.
  if (!avatar_exists(member_id)) return {};
  // An undecodable file caches the empty picture: the widget then draws its initials.
  QPixmap pixmap = QPixmap::fromImage(storage_.load_avatar(member_id));
  cache_.insert(member_id, pixmap);
  return pixmap;
}

void AvatarService::clear_cache() { cache_.clear(); }

void AvatarService::reload_avatar(const QString& member_id) {
  // The old entry must go first, or avatar() would return it again. Loading before the signal lets
  // listeners find the new picture in the cache; after a deletion they get a null one.
  cache_.remove(member_id);
  avatar(member_id);
  Q_EMIT avatar_changed(member_id);
}

bool AvatarService::set_avatar(const QString& member_id, const QString& image_path) {
  if (!storage_.save_avatar(member_id, image_path)) return false;
  reload_avatar(member_id);
  return true;
}

bool AvatarService::set_avatar_bytes(const QString& member_id, const QByteArray& bytes) {
  if (!storage_.save_avatar_bytes(member_id, bytes)) return false;
  reload_avatar(member_id);
  return true;
}

void AvatarService::delete_avatar(const QString& member_id) {
  storage_.delete_avatar(member_id);
  reload_avatar(member_id);
}

void AvatarService::request_remote_avatar(const kit::Json& member) {
  if (!member.is_object()) return;
  const QString member_id = member_id_text(member.value("id", kit::Json()));
  const kit::Json reference = member.value("avatar_reference", kit::Json());
  // An empty text, null and false mean that the server has no picture; a text such as "a1" or an
  // object counts as a reference.
  const bool has_reference = reference.is_string() ? !reference.get<std::string>().empty()
                                                   : !reference.is_null() && reference != false;
  if (member_id.isEmpty() || !has_reference) return;
  // A stored picture is never fetched again; deleting the file lets a later request fetch anew.
  if (avatar_exists(member_id)) return;
  {
    std::lock_guard lock(fetching_lock_);
    if (!fetching_.insert(member_id).second) return;
  }
  // The job gets its own copy, because set_downloader may replace the member while the worker
  // runs.
  const Downloader download = downloader_;
  const std::string key = member_id.toStdString();
  pool_.start([this, download, key, member_id] {
    QThread::currentThread()->setObjectName(QStringLiteral("kavodrell-avatar-") +
                                            QString::fromStdString(key).left(16));
    // The worker only talks to the network: decoding and storing happen on the GUI thread.
    try {
      const std::string bytes = download(key);
      // The bytes are copied with their explicit length: the local string is gone before the
      // queued slot runs, and picture data may contain zero bytes.
      Q_EMIT remote_avatar_fetched(
          member_id, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), true);
    } catch (...) {
      // A failure must be reported too, or the id would stay in fetching_ and block every later
      // request for it.
      Q_EMIT remote_avatar_fetched(member_id, QByteArray(), false);
    }
  });
}

void AvatarService::on_remote_avatar_fetched(const QString& member_id, const QByteArray& bytes,
                                             bool ok) {
  // A failed download is dropped silently; the next request tries again.
  if (ok) set_avatar_bytes(member_id, bytes);
  // The lock is taken only after storing: set_avatar_bytes emits avatar_changed, and a directly
  // connected listener calling is_fetching would block on the same mutex. Bytes that do not decode
  // also free the id.
  std::lock_guard lock(fetching_lock_);
  fetching_.erase(member_id);
}

void AvatarService::set_downloader(Downloader downloader) {
  downloader_ = downloader ? std::move(downloader) : Downloader(server_download);
}

// Outcomes are delivered queued, so the event loop must still run before the pictures are stored
// and is_fetching turns false.
void AvatarService::wait_for_downloads() { pool_.wait(); }

bool AvatarService::is_fetching(const QString& member_id) const {
  std::lock_guard lock(fetching_lock_);
  return fetching_.count(member_id) > 0;
}

}  // namespace kd::studio::services
