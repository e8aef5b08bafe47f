/*
 * Turns pictures from a file or from raw bytes into uniform squares on disk, and member ids into
 * their file names. Both save methods decode first and meet in save_image, which crops, scales and
 * writes through write_webp_atomically. Saving, loading and deleting all take the file from
 * avatar_path, so they agree on the name. The key, id and write helpers are free functions because
 * the background pictures use them as well.
 */
#include "studio/services/avatar_storage.hpp"

#include <QRegularExpression>

#include <system_error>

#include "core/system/paths.hpp"
#include "kit/file_modes.hpp"
#include "studio/services/program_files.hpp"

namespace kd::studio::services {

namespace fs = std::filesystem;

namespace {

// Applied after the replacement, when the key is plain ASCII, so 120 characters are 120 bytes.
// With ".webp" and ".tmp" an avatar's name reaches at most 129.
constexpr int kMaxKeyLength = 120;

}  // namespace

QString clean_picture_key(const QString& text) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
  QString key = text;
  // Dots stay but separators do not: "../x" becomes ".._x", a single file name inside the folder.
  key.replace(unsafe, QStringLiteral("_"));
  return key.left(kMaxKeyLength);
}

QString member_id_text(const kit::Json& member_id) {
  if (member_id.is_null()) return {};
  // dump() would put quotes around a text, so texts are taken out directly; the number 42 goes
  // through dump() and gives "42".
  if (member_id.is_string()) return QString::fromStdString(member_id.get<std::string>());
  return QString::fromStdString(member_id.dump());
}

bool write_webp_atomically(const QImage& image, const fs::path& target, int quality) {
  fs::path temp = target;
  // The suffix is appended, "a1.webp" becoming "a1.webp.tmp" in the same folder, so the rename
  // stays within one file system.
  temp += ".tmp";
  std::error_code ignored;
  // The format is named because Qt would otherwise choose it by the suffix, which is ".tmp" here.
  if (image.isNull() || !image.save(to_qstring(temp), "WEBP", quality)) {
    fs::remove(temp, ignored);
    return false;
  }
  std::error_code error;
  fs::rename(temp, target, error);
  if (error) {
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

AvatarStorage::AvatarStorage() : avatar_dir_(core::KDPaths::data() / "avatars") {
  kit::create_private_directories(avatar_dir_);
}

QString AvatarStorage::avatar_key(const QString& member_id) {
  return clean_picture_key(member_id.isEmpty() ? QStringLiteral("unknown") : member_id);
}

QString AvatarStorage::avatar_key(const kit::Json& member_id) {
  // The number 0 counts as no id, but the text "0" is a real one and keeps the key "0".
  const bool falsy = member_id.is_null() || (member_id.is_boolean() && !member_id.get<bool>()) ||
                     (member_id.is_number() && member_id.get<double>() == 0.0) ||
                     (member_id.is_string() && member_id.get<std::string>().empty());
  return avatar_key(falsy ? QString() : member_id_text(member_id));
}

fs::path AvatarStorage::avatar_path(const QString& member_id) const {
  return avatar_dir_ / (avatar_key(member_id) + QStringLiteral(".webp")).toStdString();
}

bool AvatarStorage::save_avatar(const QString& member_id, const QString& image_path) const {
  const QImage image(image_path);
  if (image.isNull()) return false;
  return save_image(member_id, image);
}

bool AvatarStorage::save_avatar_bytes(const QString& member_id, const QByteArray& bytes) const {
  QImage image;
  if (!image.loadFromData(bytes)) return false;
  return save_image(member_id, image);
}

bool AvatarStorage::save_image(const QString& member_id, const QImage& image) const {
  try {
    // The folder may have been removed since the constructor made it.
    kit::create_private_directories(avatar_dir_);
  } catch (const fs::filesystem_error&) {
    // The write below reports what went wrong.
  }
  return write_webp_atomically(prepare_image(image), avatar_path(member_id), 95);
}

void AvatarStorage::delete_avatar(const QString& member_id) const {
  std::error_code ignored;
  fs::remove(avatar_path(member_id), ignored);
}

QImage AvatarStorage::load_avatar(const QString& member_id) const {
  const fs::path file = avatar_path(member_id);
  std::error_code ignored;
  if (!fs::exists(file, ignored)) return {};
  return QImage(to_qstring(file));
}

QImage AvatarStorage::prepare_image(const QImage& image) {
  // A picture of 800 x 600 gives side 600 and is cut from x = 100, y = 0, then scaled to 512;
  // smaller pictures are enlarged. A null image has side 0 and stays null, which the writer
  // refuses.
  const int side = std::min(image.width(), image.height());
  if (side <= 0) return {};
  const QImage square =
      image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  return square.scaled(AVATAR_SIZE, AVATAR_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace kd::studio::services
