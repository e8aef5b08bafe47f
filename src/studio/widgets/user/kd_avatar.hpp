#pragma once

// The round member picture of the user module: the stored picture from the avatar service,
// updated live when that member's picture changes, else the initials on a coloured disc.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "kit/json.hpp"

namespace kd::studio::widgets::user {

class KDAvatar final : public QWidget {
  Q_OBJECT
 public:
  // A member record (its "id", "display_name", "username"), a name as text, or null.
  explicit KDAvatar(const kit::Json& member = kit::Json(), int size = 56,
                    QWidget* parent = nullptr);

  int avatar_size() const { return size_; }
  const kit::Json& member() const { return member_; }
  // Empty for a text or null member: such an avatar never asks for or reloads a picture.
  const QString& member_id() const { return member_id_; }
  const QString& name() const { return name_; }
  const QPixmap& pixmap() const { return pixmap_; }
  const QPixmap& preview() const { return preview_; }

  QString initials() const;
  static QString initials_of(const QString& name);

  void reload_avatar();
  void set_preview(const QPixmap& pixmap);
  void clear_preview();

 Q_SIGNALS:
  void clicked();

 public Q_SLOTS:
  void on_avatar_changed(const QString& member_id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  kit::Json member_;
  QString member_id_;
  QString name_;
  int size_;
  QPixmap pixmap_;
  QPixmap preview_;
};

}  // namespace kd::studio::widgets::user
