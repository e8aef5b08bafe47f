#pragma once

// The process-wide store of the members' background pictures ("profile" and "lock"), as WEBP
// files under data/backgrounds. No cache: every read goes to the file.

#include <QObject>
#include <QPixmap>
#include <QString>

#include <filesystem>
#include <optional>
#include <set>

namespace kd::studio::services {

using OptionalMemberId = std::optional<QString>;

class BackgroundService final : public QObject {
  Q_OBJECT
 public:
  static constexpr int MAX_SIDE = 2560;
  static const std::set<QString>& KINDS();

  static BackgroundService& instance();

  const std::filesystem::path& root() const { return root_; }

  // kit::ValueError "Unbekannter Hintergrundtyp." for a kind outside KINDS (after trimming and
  // lower-casing). Without a member id, the session's current member (or "local-default").
  std::filesystem::path path(const QString& kind, const OptionalMemberId& member_id = {}) const;

  // False when the picture cannot be read or the file cannot be written; the old one then stays.
  bool set_background(const QString& kind, const QString& image_path,
                      const OptionalMemberId& member_id = {});
  void delete_background(const QString& kind, const OptionalMemberId& member_id = {});
  // Null when there is no such regular file or it cannot be read as a picture.
  QPixmap pixmap(const QString& kind, const OptionalMemberId& member_id = {}) const;

 Q_SIGNALS:
  // Kind and member id exactly as the caller gave them.
  void background_changed(const QString& kind,
                          const kd::studio::services::OptionalMemberId& member_id);

 private:
  explicit BackgroundService(QObject* parent);

  std::filesystem::path root_;
};

}  // namespace kd::studio::services
