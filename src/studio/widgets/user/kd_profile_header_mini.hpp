#pragma once

// The user menu's compact header: the signed-in member's display name and role names on a
// vertical gradient.

#include <QWidget>

class QLabel;

namespace kd::studio::widgets::user {

// The session's role names ("name" of each role record), joined by ", ".
QString session_role_names();

class KDProfileHeaderMini final : public QWidget {
  Q_OBJECT
 public:
  explicit KDProfileHeaderMini(QWidget* parent = nullptr);

  QLabel* display_name() const { return display_name_; }
  QLabel* roles() const { return roles_; }

  // Reads the session again.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* display_name_;
  QLabel* roles_;
};

}  // namespace kd::studio::widgets::user
