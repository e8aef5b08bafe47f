#pragma once

// The earlier, round avatar widget of the kit: a preview picture while one is set, else the
// initials on a blue disc. It never shows a stored member picture.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "kit/json.hpp"

namespace kd::studio::widgets::avatars {

class KDAvatar final : public QWidget {
  Q_OBJECT
 public:
  explicit KDAvatar(const QString& name = {}, int size = 56, QWidget* parent = nullptr);
  explicit KDAvatar(const char* name, int size = 56, QWidget* parent = nullptr);
  // A member record gives the member id (its "id") and the name (its "display_name"); any other
  // value is the name as text, without a member id.
  explicit KDAvatar(const kit::Json& member, int size = 56, QWidget* parent = nullptr);

  void set_preview(const QPixmap& pixmap);
  void clear_preview();
  void reload_avatar();

  const QString& member_id() const { return member_id_; }
  const QString& name() const { return name_; }
  bool has_preview() const { return !preview_.isNull(); }

  // "?" for a blank name, the first letter of one word, else the first letters of the first and
  // the last word; upper case.
  static QString initials(const QString& name);

 public Q_SLOTS:
  // Connected to the avatar service's change signal: drops the preview of this member.
  void on_avatar_changed(const QString& member_id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString member_id_;
  QString name_;
  int size_;
  QPixmap preview_;
};

}  // namespace kd::studio::widgets::avatars
