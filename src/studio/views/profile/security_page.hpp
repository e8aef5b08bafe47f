#pragma once

// The profile's security sub-page: the password change and the second sign-in factor on the
// server (both on the page's pool), and read-only facts about this sign-in, the device sessions
// and the local PIN. Passwords, set-up keys and recovery codes go to the server, the clipboard
// and the boxes the user reads, never to a log.

#include <QString>

#include "kit/json.hpp"
#include "studio/views/common/page_tasks.hpp"
#include "studio/widgets/pages/kd_scroll_page.hpp"

class QLabel;
class QPushButton;

namespace kd::studio::views::profile {

class SecurityPage final : public widgets::pages::KDScrollPage {
  Q_OBJECT
 public:
  // The keys of the second factor's calls, which their outcomes carry back.
  static inline const QString kSetup = QStringLiteral("setup");
  static inline const QString kConfirm = QStringLiteral("confirm");
  static inline const QString kDisable = QStringLiteral("disable");

  explicit SecurityPage(QWidget* parent = nullptr);
  ~SecurityPage() override;

  // Three masked prompts, then the change on the pool; every cancel ends it.
  void change_password();
  void setup_two_factor();
  void disable_two_factor();

  void _on_password_finished(bool success, const QString& message);
  void _on_two_factor_finished(const QString& key, bool success, const kit::Json& payload);

  bool two_factor_enabled() const { return two_factor_enabled_; }
  common::PageTasks& tasks() { return tasks_; }

  QPushButton* password_button() const { return password_button_; }
  QPushButton* setup_button() const { return setup_button_; }
  QPushButton* disable_button() const { return disable_button_; }
  QLabel* two_factor_state() const { return two_factor_state_; }
  QLabel* last_login() const { return last_login_; }
  QLabel* pin_state() const { return pin_state_; }

 Q_SIGNALS:
  void password_finished(bool success, const QString& message);
  void two_factor_finished(const QString& key, bool success, const kd::kit::Json& payload);

 private:
  template <class Work>
  void run_two_factor(const QString& key, Work work);
  void show_two_factor(bool enabled);

  bool two_factor_enabled_ = false;
  QPushButton* password_button_ = nullptr;
  QPushButton* setup_button_ = nullptr;
  QPushButton* disable_button_ = nullptr;
  QLabel* two_factor_state_ = nullptr;
  QLabel* last_login_ = nullptr;
  QLabel* pin_state_ = nullptr;
  common::PageTasks tasks_;
};

}  // namespace kd::studio::views::profile
