#pragma once

// The stored avatar pictures: any picture becomes a centred square of 512 x 512 px, kept as a
// WEBP file per member under data/avatars.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <filesystem>

#include "kit/json.hpp"

namespace kd::studio::services {

// Every run of characters other than ASCII letters, digits, ".", "_" and "-" becomes one "_";
// the result is cut to 120 characters. Keeps file names safe whatever a member id holds.
QString clean_picture_key(const QString& text);

// A member id as text: a text as it is, a number in decimal, null as an empty text.
QString member_id_text(const kit::Json& member_id);

class AvatarStorage final {
 public:
  static constexpr int AVATAR_SIZE = 512;

  // Creates the avatars folder with its parents.
  AvatarStorage();

  const std::filesystem::path& avatar_dir() const { return avatar_dir_; }

  // The key of a member id: "unknown" for an empty id (and for null, 0 or false as JSON).
  static QString avatar_key(const QString& member_id);
  static QString avatar_key(const kit::Json& member_id);

  std::filesystem::path avatar_path(const QString& member_id) const;

  // False when the picture cannot be read or the file cannot be written.
  bool save_avatar(const QString& member_id, const QString& image_path) const;
  bool save_avatar_bytes(const QString& member_id, const QByteArray& bytes) const;
  void delete_avatar(const QString& member_id) const;
  // A null image when there is no file; an unreadable file also gives a null image.
  QImage load_avatar(const QString& member_id) const;

  // The largest centred square, scaled smoothly to AVATAR_SIZE.
  static QImage prepare_image(const QImage& image);

 private:
  bool save_image(const QString& member_id, const QImage& image) const;

  std::filesystem::path avatar_dir_;
};

// Writes the image as WEBP to a ".tmp" sibling and renames it over the target, so a failed write
// never leaves a half-written picture. False on failure, with the temporary file removed.
bool write_webp_atomically(const QImage& image, const std::filesystem::path& target, int quality);

}  // namespace kd::studio::services
