#pragma once

// The popup menu beside the user panel: a compact profile header and the four personal actions.
// Each action hides the menu before it signals.

#include <QFrame>

namespace kd::studio::widgets::buttons {
class KDSecondaryButton;
}

namespace kd::studio::widgets::user {

class KDProfileHeaderMini;

class KDUserMenu final : public QFrame {
  Q_OBJECT
 public:
  explicit KDUserMenu(QWidget* parent = nullptr);

  KDProfileHeaderMini* header() const { return header_; }
  buttons::KDSecondaryButton* profile() const { return profile_; }
  buttons::KDSecondaryButton* settings() const { return settings_; }
  buttons::KDSecondaryButton* lock() const { return lock_; }
  buttons::KDSecondaryButton* logout() const { return logout_; }

  void open_profile();
  void open_settings();
  void lock_studio();
  void logout_user();

 Q_SIGNALS:
  void profile_requested();
  void settings_requested();
  void lock_requested();
  void logout_requested();

 private:
  KDProfileHeaderMini* header_;
  buttons::KDSecondaryButton* profile_;
  buttons::KDSecondaryButton* settings_;
  buttons::KDSecondaryButton* lock_;
  buttons::KDSecondaryButton* logout_;
};

}  // namespace kd::studio::widgets::user
