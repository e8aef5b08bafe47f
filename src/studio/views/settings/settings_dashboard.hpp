#pragma once

// The settings page (key "settings"): in one scrolling column of cards the signed-in account with
// the link to a Discord account, the account's server sessions, the local studio PIN, the
// personal preferences (theme, language, sounds, idle lock, update check) and, for administrators,
// the control address with a connection test. Everything runs on the page's flow. The session
// list, the sign-out of other sessions and the Discord link go under keys of their own and report
// into the card's text or a notification; the local PIN and the connection test go one after
// another in the flow's queue, their buttons off meanwhile. The session list is first asked for
// when the page is first opened.

#include <QString>

#include <chrono>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace kd::studio::views::settings {

class SettingsDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kPollInterval{2000};

  // The keys of the calls that report into the page's texts.
  static inline const QString kSessions = QStringLiteral("sessions");
  static inline const QString kRevoke = QStringLiteral("revoke");
  static inline const QString kDiscordStart = QStringLiteral("discord_start");
  static inline const QString kDiscordPoll = QStringLiteral("discord_poll");

  // Builds the cards and fills the account card; nothing is asked of the server yet.
  explicit SettingsDashboard(std::chrono::milliseconds poll_interval = kPollInterval,
                             QWidget* parent = nullptr);
  ~SettingsDashboard() override;

  // The first opening asks for the session list.
  void on_open() override;

  // The account summary, the Discord button, the PIN state; then the session list.
  void refresh_account();
  // The guest's text without a request, else the newest `sessions` answer.
  void load_sessions();
  void revoke_other_sessions();
  void start_discord_link();
  // One tick of the poll timer: nothing while a poll is on its way or no flow is pending.
  void poll_discord();
  void save_pin();
  void clear_pin();
  void save_preferences();
  void preview_sound();
  void open_sound_library();
  void save_control_url();

  common::PageTasks& tasks() { return flow_.tasks(); }
  const kit::Json& pending_flow() const { return pending_flow_; }

  // The parts tests reach.
  QLabel* account_label() const { return account_label_; }
  QPushButton* discord_button() const { return discord_button_; }
  QLabel* sessions_label() const { return sessions_label_; }
  QPushButton* refresh_sessions_button() const { return refresh_sessions_button_; }
  QPushButton* revoke_button() const { return revoke_button_; }
  QLineEdit* pin_input() const { return pin_input_; }
  QPushButton* save_pin_button() const { return save_pin_button_; }
  QPushButton* clear_pin_button() const { return clear_pin_button_; }
  QLabel* pin_state() const { return pin_state_; }
  QComboBox* theme_combo() const { return theme_combo_; }
  QComboBox* language_combo() const { return language_combo_; }
  QCheckBox* sound_enabled() const { return sound_enabled_; }
  QSlider* sound_volume() const { return sound_volume_; }
  QCheckBox* sound_notifications() const { return sound_notifications_; }
  QCheckBox* sound_system() const { return sound_system_; }
  QCheckBox* sound_bot() const { return sound_bot_; }
  QCheckBox* quiet_mode() const { return quiet_mode_; }
  QSpinBox* auto_lock() const { return auto_lock_; }
  QCheckBox* update_check() const { return update_check_; }
  QPushButton* save_preferences_button() const { return save_preferences_button_; }
  QFrame* admin_card() const { return admin_card_; }
  QLineEdit* control_url() const { return control_url_; }
  QPushButton* control_button() const { return control_button_; }
  QLabel* control_status() const { return control_status_; }
  QTimer* poll_timer() const { return poll_timer_; }

 private:
  void build();
  QFrame* card(QVBoxLayout* column, const QString& heading, QFormLayout** form);
  void build_account_card(QVBoxLayout* column);
  void build_sessions_card(QVBoxLayout* column);
  void build_pin_card(QVBoxLayout* column);
  void build_preferences_card(QVBoxLayout* column);
  void build_admin_card(QVBoxLayout* column);
  // The account summary, the Discord button and the PIN state.
  void show_account();
  void show_sessions(const kit::Json& answer);
  void discord_started(const kit::Json& flow);
  void discord_polled(const kit::Json& answer);
  void discord_completed(const kit::Json& answer);
  // Ends a link attempt: the timer stops and the button is usable again.
  void stop_discord_link();
  void show_pin_state();

  kit::Json pending_flow_;
  QTimer* poll_timer_ = nullptr;
  QLabel* account_label_ = nullptr;
  QFormLayout* account_form_ = nullptr;
  QHBoxLayout* discord_row_ = nullptr;
  QPushButton* discord_button_ = nullptr;
  QLabel* sessions_label_ = nullptr;
  QPushButton* refresh_sessions_button_ = nullptr;
  QPushButton* revoke_button_ = nullptr;
  QLineEdit* pin_input_ = nullptr;
  QPushButton* save_pin_button_ = nullptr;
  QPushButton* clear_pin_button_ = nullptr;
  QLabel* pin_state_ = nullptr;
  QComboBox* theme_combo_ = nullptr;
  QComboBox* language_combo_ = nullptr;
  QCheckBox* sound_enabled_ = nullptr;
  QSlider* sound_volume_ = nullptr;
  QCheckBox* sound_notifications_ = nullptr;
  QCheckBox* sound_system_ = nullptr;
  QCheckBox* sound_bot_ = nullptr;
  QCheckBox* quiet_mode_ = nullptr;
  QSpinBox* auto_lock_ = nullptr;
  QCheckBox* update_check_ = nullptr;
  QPushButton* save_preferences_button_ = nullptr;
  QFrame* admin_card_ = nullptr;
  QLineEdit* control_url_ = nullptr;
  QPushButton* control_button_ = nullptr;
  QLabel* control_status_ = nullptr;
  // Last: it goes first.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::settings
