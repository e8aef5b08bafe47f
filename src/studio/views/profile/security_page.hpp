#pragma once

// The profile's security sub-page: the password change and the second sign-in factor on the
// server, and read-only facts about this sign-in, the device sessions and the local PIN. The
// changes go out on the page's flow one after another; the second factor's buttons are off while
// one is on its way (the password's stays usable). Passwords, set-up keys and recovery codes go to
// the server, the clipboard and the boxes the user reads, never to a log.

#include <QString>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/widgets/pages/kd_scroll_page.hpp"

class QLabel;
class QPushButton;

namespace kd::studio::views::profile {

class SecurityPage final : public widgets::pages::KDScrollPage {
  Q_OBJECT
 public:
  explicit SecurityPage(QWidget* parent = nullptr);
  ~SecurityPage() override;

  // Three masked prompts, then the change on the pool; every cancel ends it.
  void change_password();
  void setup_two_factor();
  void disable_two_factor();

  bool two_factor_enabled() const { return two_factor_enabled_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

  QPushButton* password_button() const { return password_button_; }
  QPushButton* setup_button() const { return setup_button_; }
  QPushButton* disable_button() const { return disable_button_; }
  QLabel* two_factor_state() const { return two_factor_state_; }
  QLabel* last_login() const { return last_login_; }
  QLabel* pin_state() const { return pin_state_; }

 private:
  // The set-up's key went to the clipboard: the code the app shows confirms it.
  void set_up(const kit::Json& answer);
  void confirmed(const kit::Json& answer);
  void show_two_factor(bool enabled);

  bool two_factor_enabled_ = false;
  QPushButton* password_button_ = nullptr;
  QPushButton* setup_button_ = nullptr;
  QPushButton* disable_button_ = nullptr;
  QLabel* two_factor_state_ = nullptr;
  QLabel* last_login_ = nullptr;
  QLabel* pin_state_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::profile
