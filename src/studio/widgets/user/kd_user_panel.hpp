#pragma once

// The strip near the bottom of the sidebar with the signed-in member's avatar, name and roles; a
// press on it asks the main window for the user menu.

#include <QFrame>

class QLabel;

namespace kd::studio::widgets::user {

class KDAvatar;

class KDUserPanel final : public QFrame {
  Q_OBJECT
 public:
  KDUserPanel();

  QLabel* name() const { return name_; }
  QLabel* role() const { return role_; }
  KDAvatar* avatar() const { return avatar_; }

  void show_menu();
  // Reads the session again; the avatar stays the one of construction time.
  void refresh();

 Q_SIGNALS:
  void menu_requested();
  // Declared for the main window; the panel itself never emits them.
  void profile_requested();
  void settings_requested();
  void lock_requested();
  void logout_requested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  KDAvatar* avatar_;
  QLabel* name_;
  QLabel* role_;
};

}  // namespace kd::studio::widgets::user
