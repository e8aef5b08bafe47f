/*
 * Stores one background picture per member and kind, and reads it back from disk on request.
 * path() decides the file for every operation: it checks the kind and builds the name from the
 * given member id or, without one, from the session. Setting a picture decodes it, shrinks it if
 * needed, replaces the file and then signals; deleting signals as well, so listeners know to read
 * again.
 */
#include "studio/services/background_service.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>

#include <system_error>

#include "core/session/session_manager.hpp"
#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "kit/file_modes.hpp"
#include "studio/services/avatar_storage.hpp"
#include "studio/services/program_files.hpp"

namespace kd::studio::services {

namespace fs = std::filesystem;

namespace {

// The session is asked on each call without an id, so the same arguments can lead to another file
// after a sign-in. No member, or a member whose id is missing or null, gives "local-default".
QString background_key(const OptionalMemberId& member_id) {
  if (member_id) return clean_picture_key(*member_id);
  QString current;
  if (const auto member = core::SessionManager::current_member(); member && member->is_object()) {
    current = member_id_text(member->value("id", kit::Json()));
  }
  return clean_picture_key(current.isEmpty() ? QStringLiteral("local-default") : current);
}

}  // namespace

const std::set<QString>& BackgroundService::KINDS() {
  static const std::set<QString> kinds = {QStringLiteral("profile"), QStringLiteral("lock")};
  return kinds;
}

BackgroundService& BackgroundService::instance() {
  static QPointer<BackgroundService> service;
  if (!service) service = new BackgroundService(QCoreApplication::instance());
  return *service;
}

BackgroundService::BackgroundService(QObject* parent)
    : QObject(parent), root_(core::KDPaths::data() / "backgrounds") {
  kit::create_private_directories(root_);
}

fs::path BackgroundService::path(const QString& kind, const OptionalMemberId& member_id) const {
  const QString clean_kind = kind.trimmed().toLower();
  // Only a known kind gets past this check, so it can enter the file name uncleaned: " Profile "
  // with id "42" gives "42-profile.webp".
  if (!KINDS().count(clean_kind)) throw kit::ValueError("Unbekannter Hintergrundtyp.");
  return root_ /
         (background_key(member_id) + QLatin1Char('-') + clean_kind + QStringLiteral(".webp"))
             .toStdString();
}

bool BackgroundService::set_background(const QString& kind, const QString& image_path,
                                       const OptionalMemberId& member_id) {
  QImage image(image_path);
  if (image.isNull()) return false;
  // The longer side is brought down to 2560 with the proportions kept: 5120 x 2880 becomes 2560 x
  // 1440, while 1920 x 1080 stays as it is.
  if (image.width() > MAX_SIDE || image.height() > MAX_SIDE) {
    image = image.scaled(MAX_SIDE, MAX_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  // An unknown kind throws here, before anything is written, but an unreadable picture has already
  // returned false by then.
  const fs::path target = path(kind, member_id);
  try {
    kit::create_private_directories(root_);
  } catch (const fs::filesystem_error&) {
    // The write below reports what went wrong.
  }
  if (!write_webp_atomically(image, target, 92)) return false;
  // Sent only after the file is replaced, so a listener that calls pixmap() at once reads the new
  // picture.
  Q_EMIT background_changed(kind, member_id);
  return true;
}

// The error code covers only the removal; an unknown kind still throws from path(). The signal is
// sent even when there was no file to remove.
void BackgroundService::delete_background(const QString& kind, const OptionalMemberId& member_id) {
  std::error_code ignored;
  fs::remove(path(kind, member_id), ignored);
  Q_EMIT background_changed(kind, member_id);
}

QPixmap BackgroundService::pixmap(const QString& kind, const OptionalMemberId& member_id) const {
  const fs::path file = path(kind, member_id);
  std::error_code ignored;
  if (!fs::is_regular_file(file, ignored)) return {};
  QPixmap result;
  if (!result.load(to_qstring(file))) return {};
  return result;
}

}  // namespace kd::studio::services
