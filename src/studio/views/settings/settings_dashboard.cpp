/*
 * Builds the settings page as a column of cards and connects them to local stores and the server.
 * Work that waits runs through flow_: keyed tasks load and revoke sessions and drive the Discord
 * link, while PIN changes and the connection test go through its call(). The answers come back to
 * handlers that update the labels. The Discord link is a small state machine over pending_flow_,
 * poll_timer_ and the button: start, browser, repeated polls, then completion or failure. The
 * session manager is the shared source for who is signed in, so a new login must be stored before
 * the account is shown again.
 */
#include "studio/views/settings/settings_dashboard.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/session/session_manager.hpp"
#include "kit/cancel.hpp"
#include "kit/errors.hpp"
#include "kit/http.hpp"
#include "link/remote_client.hpp"
#include "link/remote_config.hpp"
#include "link/studio_audit.hpp"
#include "link/user_preferences.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/dialogs/sound_library_dialog.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/services/sound_service.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/profile/account_summary.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"
#include "studio/widgets/user/kd_user_menu.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"

namespace kd::studio::views::settings {

namespace {

using common::qtext;
using common::rich_escape;
using common::TaskMode;
using common::text_or;
using kit::Json;
using services::NotificationService;

// Four hours. The spin box's range and the clamp of the stored value both use it, so they can't
// drift apart.
constexpr int kMaxAutoLockMinutes = 240;

// What the connection test came to: the session's answer, or the text of its failure.
struct ControlTest {
  // Null when the test failed, so the error has to be looked at first.
  Json session;
  // Empty means that the test succeeded.
  QString error;
};

// Gives a reference to a shared null when the record is no object or lacks the key, so callers can
// read on without checks. Otherwise the reference points into the record, which must outlive it.
const Json& member_value(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto found = record.find(key);
  return found == record.end() ? none : *found;
}

// Just a JSON true counts; the number 1 or the text "true" does not.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Without a signed-in member this is an empty object, in which each lookup finds null.
Json current_member() { return core::SessionManager::current_member().value_or(Json::object()); }

// The guest session has no server session of its own.
bool guest_session() {
  // Either sign is enough: the session manager's flag or the member id "guest". The temporary
  // member record lives until the end of the expression, long enough for the reference into it.
  return core::SessionManager::is_guest() ||
         common::cell_text(member_value(current_member(), "id")) == QLatin1String("guest");
}

// The browser gets only an https address, or plain http to this machine: anything else in a
// start answer (another scheme, a file, a script) is never handed to the desktop.
bool may_open_in_browser(const std::string& address) {
  if (address.empty()) return false;
  try {
    const kit::UrlParts parts = kit::parse_url(address);
    if (parts.host.empty()) return false;
    // Plain http passes for a loopback host and is refused for another one. An address without a
    // host has already been turned away above.
    return parts.scheme == "https" || (parts.scheme == "http" && kit::is_loopback_host(parts.host));
  } catch (...) {
    // An address the parser rejects counts as one not to open, so the caller has a single failure
    // path.
    return false;
  }
}

// A flow member as the poll request sends it; the worker fails on a flow that lacks it.
std::string flow_text(const Json& flow, const char* key) {
  // A text is taken as it is and a number as its digits, so 42 becomes "42". Null, a flag, a list
  // or an empty text leaves nothing to send and throws.
  const Json& value = member_value(flow, key);
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number()) {
    text = value.dump();
  }
  if (text.empty()) throw kit::ValueError("Der Discord-Anmeldeablauf ist unvollständig.");
  return text;
}

QPushButton* primary_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // A dynamic property that style sheets can select on. It is set before the button is first
  // shown, so no repolish is needed.
  button->setProperty("primary", true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* plain_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The row has no parent yet; the form layout it is added to takes it over.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  for (QPushButton* button : buttons) row->addWidget(button);
  // Takes up the spare width, so the buttons keep their own size at the left.
  row->addStretch();
  return row;
}

// Text set on this label is read as markup, so names and error texts from outside go through
// rich_escape() first.
QLabel* rich_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setText(text);
  return label;
}

// Null when the page stands in a window other than the main one, so callers must test the result.
main_window::MainWindow* main_window_of(QWidget* page) {
  return qobject_cast<main_window::MainWindow*>(page->window());
}

}  // namespace

// The order matters: the timer and the widgets come first, then the flow gets its buttons, and
// show_account() sets texts and states on widgets that build() created. The server is not asked
// before on_open().
SettingsDashboard::SettingsDashboard(std::chrono::milliseconds poll_interval, QWidget* parent)
    : StudioPage(parent), flow_(this, QStringLiteral("Einstellungen")) {
  setObjectName(QStringLiteral("settingsPage"));
  poll_timer_ = new QTimer(this);
  poll_timer_->setInterval(poll_interval);
  connect(poll_timer_, &QTimer::timeout, this, &SettingsDashboard::poll_discord);
  build();
  // These are the buttons whose work goes through flow_.call(). The Discord and session buttons
  // stay out, because show_account() and the steps of the link switch them.
  for (QPushButton* button : {save_pin_button_, clear_pin_button_, control_button_}) {
    flow_.add_button(button);
  }
  show_account();
}

// The flow is shut down in the destructor's body, while the members and child widgets that its
// handlers use still exist.
SettingsDashboard::~SettingsDashboard() { flow_.shutdown(); }

void SettingsDashboard::on_open() {
  // Opening the page again sends no request; after that the refresh button, a revocation or a
  // completed Discord link reloads the list.
  if (flow_.first_open()) load_sessions();
}

// --- building
// -------------------------------------------------------------------------------------

void SettingsDashboard::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);

  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 24, 32, 32);
  column->setSpacing(18);
  auto* title = new QLabel(QStringLiteral("⚙️ Einstellungen"), content);
  title->setObjectName(QStringLiteral("PageTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 26px;"));
  column->addWidget(title);

  build_account_card(column);
  build_sessions_card(column);
  build_pin_card(column);
  build_preferences_card(column);
  build_admin_card(column);
  column->addStretch();
  // Comes last because a QScrollArea needs the content's layout in place before it takes the
  // widget. It also becomes the owner of the content, which was created without a parent.
  scroll->setWidget(content);
}

// Returns the frame, which serves as parent for the card's controls, and hands out its form layout
// through the last argument, which must not be null. The column must already belong to a widget,
// since the frame takes its parent from there.
QFrame* SettingsDashboard::card(QVBoxLayout* column, const QString& heading, QFormLayout** form) {
  auto* frame = new QFrame(column->parentWidget());
  frame->setObjectName(QStringLiteral("Card"));
  auto* layout = new QFormLayout(frame);
  layout->setContentsMargins(22, 18, 22, 20);
  layout->setHorizontalSpacing(18);
  layout->setVerticalSpacing(12);
  layout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto* title = new QLabel(heading, frame);
  title->setObjectName(QStringLiteral("Title"));
  title->setStyleSheet(QStringLiteral("font-size: 17px;"));
  layout->addRow(title);
  column->addWidget(frame);
  *form = layout;
  return frame;
}

void SettingsDashboard::build_account_card(QVBoxLayout* column) {
  QFormLayout* form = nullptr;
  QFrame* frame = card(column, QStringLiteral("KavoDrell-Konto"), &form);
  account_label_ = rich_label(QString(), frame);
  form->addRow(account_label_);
  discord_button_ =
      primary_button(QStringLiteral("Discord-Konto verknüpfen / Rollen erneuern"), frame);
  connect(discord_button_, &QPushButton::clicked, this, &SettingsDashboard::start_discord_link);
  // Form and row are kept because show_account() hides the row through the form, which finds it by
  // its layout.
  account_form_ = form;
  discord_row_ = button_row({discord_button_});
  form->addRow(discord_row_);
}

void SettingsDashboard::build_sessions_card(QVBoxLayout* column) {
  QFormLayout* form = nullptr;
  QFrame* frame = card(column, QStringLiteral("Sitzungen und Geräte"), &form);
  // Stands until the first answer, a failure or the guest's text replaces it.
  sessions_label_ = rich_label(QStringLiteral("Sitzungen werden geladen …"), frame);
  form->addRow(sessions_label_);
  refresh_sessions_button_ = plain_button(QStringLiteral("Aktualisieren"), frame);
  revoke_button_ = plain_button(QStringLiteral("Andere Sitzungen abmelden"), frame);
  connect(refresh_sessions_button_, &QPushButton::clicked, this, &SettingsDashboard::load_sessions);
  connect(revoke_button_, &QPushButton::clicked, this, &SettingsDashboard::revoke_other_sessions);
  form->addRow(button_row({refresh_sessions_button_, revoke_button_}));
}

void SettingsDashboard::build_pin_card(QVBoxLayout* column) {
  QFormLayout* form = nullptr;
  QFrame* frame = card(column, QStringLiteral("Lokale Studio-PIN"), &form);
  pin_input_ = new QLineEdit(frame);
  pin_input_->setEchoMode(QLineEdit::Password);
  pin_input_->setPlaceholderText(QStringLiteral("6 bis 12 Ziffern"));
  // Wider than the 12 digits of the hint, so a pasted entry that is too long reaches
  // LocalPin::set() whole, up to 64 characters, and is not cut down to a different PIN.
  pin_input_->setMaxLength(64);
  form->addRow(QStringLiteral("Neue PIN"), pin_input_);
  save_pin_button_ = primary_button(QStringLiteral("PIN sicher speichern"), frame);
  clear_pin_button_ = plain_button(QStringLiteral("PIN entfernen"), frame);
  connect(save_pin_button_, &QPushButton::clicked, this, &SettingsDashboard::save_pin);
  connect(pin_input_, &QLineEdit::returnPressed, this, &SettingsDashboard::save_pin);
  connect(clear_pin_button_, &QPushButton::clicked, this, &SettingsDashboard::clear_pin);
  form->addRow(button_row({save_pin_button_, clear_pin_button_}));
  pin_state_ = common::plain_label(QString(), frame);
  form->addRow(QStringLiteral("Status"), pin_state_);
}

void SettingsDashboard::build_preferences_card(QVBoxLayout* column) {
  QFormLayout* form = nullptr;
  QFrame* frame = card(column, QStringLiteral("Darstellung, Sprache und Sounds"), &form);
  // The controls below start from this one copy, except the theme, which comes from ThemeManager.
  // From then on the widgets hold the values until save_preferences() writes them back together.
  const Json preferences = link::UserPreferences::all();

  theme_combo_ = new QComboBox(frame);
  theme_combo_->addItems(theme::ThemeManager::available_themes());
  const int theme = theme_combo_->findText(theme::ThemeManager::current_theme());
  // findText() gives -1 for a theme that is not in the list; the box then stays on its first
  // entry.
  if (theme >= 0) theme_combo_->setCurrentIndex(theme);
  form->addRow(QStringLiteral("Theme"), theme_combo_);

  language_combo_ = new QComboBox(frame);
  language_combo_->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
  language_combo_->addItem(QStringLiteral("English"), QStringLiteral("en"));
  const int language =
      language_combo_->findData(common::cell_text(preferences.value("language", Json())));
  // The stored code is compared with the items' data, not their visible names. A missing or
  // unknown language gives -1, which becomes 0, so German is selected.
  language_combo_->setCurrentIndex(std::max(language, 0));
  form->addRow(QStringLiteral("Sprache"), language_combo_);

  const auto check = [&](const QString& text, const char* key) {
    auto* box = new QCheckBox(text, frame);
    // The themes' switch: on the card's surface with an indicator in the theme's colours.
    box->setObjectName(QStringLiteral("PropertyCheckbox"));
    box->setChecked(kit::truthy(preferences.value(key, Json())));
    return box;
  };
  // The row's label names the switch.
  sound_enabled_ = check(QString(), "sound_enabled");
  // The box has no text of its own, so assistive tools get its name here.
  sound_enabled_->setAccessibleName(QStringLiteral("Sounds aktivieren"));
  form->addRow(QStringLiteral("Sounds aktivieren"), sound_enabled_);

  sound_volume_ = new QSlider(Qt::Horizontal, frame);
  sound_volume_->setRange(0, 100);
  // The service gives a fraction and the slider works in percent. Rounding matters: 0.29 times 100
  // comes out just below 29 in floating point, and a cast alone would show 28.
  sound_volume_->setValue(
      static_cast<int>(std::lround(services::SoundService::volume(preferences) * 100.0)));
  form->addRow(QStringLiteral("Lautstärke"), sound_volume_);

  sound_notifications_ = check(QStringLiteral("Hinweise"), "sound_notifications");
  sound_system_ = check(QStringLiteral("Studio"), "sound_system");
  sound_bot_ = check(QStringLiteral("Bot"), "sound_bot");
  quiet_mode_ = check(QStringLiteral("Ruhemodus"), "quiet_mode");
  auto* categories = new QHBoxLayout();
  categories->setSpacing(18);
  for (QCheckBox* box : {sound_notifications_, sound_system_, sound_bot_, quiet_mode_}) {
    categories->addWidget(box);
  }
  categories->addStretch();
  form->addRow(QStringLiteral("Kategorien"), categories);

  auto_lock_ = new QSpinBox(frame);
  auto_lock_->setRange(0, kMaxAutoLockMinutes);
  auto_lock_->setSuffix(QStringLiteral(" Minuten"));
  // Qt shows this text at the minimum of the range, so 0 reads "Deaktiviert" instead of "0
  // Minuten".
  auto_lock_->setSpecialValueText(QStringLiteral("Deaktiviert"));
  // A result of 600 becomes 240 and a negative one becomes 0, so the box starts on a value the
  // user could have picked.
  auto_lock_->setValue(
      std::clamp(main_window::auto_lock_minutes(preferences.value("auto_lock_minutes", Json())), 0,
                 kMaxAutoLockMinutes));
  auto_lock_->setMinimumWidth(160);
  // The form lets its fields grow, so the box sits in a row with a stretch to keep its own width.
  auto* lock_row = new QHBoxLayout();
  lock_row->addWidget(auto_lock_);
  lock_row->addStretch();
  form->addRow(QStringLiteral("Automatisch sperren"), lock_row);

  update_check_ = check(QStringLiteral("Beim Start automatisch nach stabilen Updates suchen"),
                        "automatic_update_check");
  form->addRow(QStringLiteral("Updates"), update_check_);

  save_preferences_button_ =
      primary_button(QStringLiteral("Persönliche Einstellungen speichern"), frame);
  auto* preview = plain_button(QStringLiteral("Sound anhören"), frame);
  auto* library = plain_button(QStringLiteral("🎵 Soundbibliothek"), frame);
  connect(save_preferences_button_, &QPushButton::clicked, this,
          &SettingsDashboard::save_preferences);
  connect(preview, &QPushButton::clicked, this, &SettingsDashboard::preview_sound);
  connect(library, &QPushButton::clicked, this, &SettingsDashboard::open_sound_library);
  form->addRow(button_row({save_preferences_button_, preview, library}));
}

void SettingsDashboard::build_admin_card(QVBoxLayout* column) {
  QFormLayout* form = nullptr;
  admin_card_ = card(column, QStringLiteral("VPS-Verbindung (nur Administration)"), &form);
  control_url_ = new QLineEdit(admin_card_);
  control_url_->setPlaceholderText(qtext(link::DEFAULT_CONTROL_URL));
  // Shows the saved address, so saving without an edit tests the connection as it is.
  control_url_->setText(qtext(link::RemoteControlConfig::load().url()));
  form->addRow(QStringLiteral("Control-URL"), control_url_);
  control_button_ =
      primary_button(QStringLiteral("Control-URL speichern und Verbindung testen"), admin_card_);
  connect(control_button_, &QPushButton::clicked, this, &SettingsDashboard::save_control_url);
  form->addRow(button_row({control_button_}));
  control_status_ = common::plain_label(QString(), admin_card_);
  control_status_->setWordWrap(true);
  form->addRow(QStringLiteral("Status"), control_status_);
  // The card is merely hidden from others; save_control_url() asks for the admin role again before
  // it writes.
  admin_card_->setVisible(core::SessionManager::is_admin());
}

// --- account and sessions
// -------------------------------------------------------------------------

void SettingsDashboard::refresh_account() {
  // The local part goes first, so the new account is already on display while the sessions are
  // still being fetched.
  show_account();
  load_sessions();
}

// Reads the session manager afresh on each call and asks no server, so it has to run again after a
// login. The guest state is read once, which keeps the row and both session buttons in step.
void SettingsDashboard::show_account() {
  account_label_->setText(profile::account_summary(QStringLiteral("Benutzer: ")));
  const bool guest = guest_session();
  discord_button_->setVisible(!guest);
  // The whole row, so the guest's card closes up without the button.
  account_form_->setRowVisible(discord_row_, !guest);
  // The guest has no sessions to reload or sign out.
  refresh_sessions_button_->setEnabled(!guest);
  revoke_button_->setEnabled(!guest);
  show_pin_state();
}

void SettingsDashboard::load_sessions() {
  if (guest_session()) {
    sessions_label_->setText(QStringLiteral("Gastmodus besitzt keine Server-Sitzung."));
    return;
  }
  // Only the newest answer is shown: a slower, older one never overwrites it.
  flow_.keyed(
      kSessions, TaskMode::NewestOnly,
      [](link::RemoteControlClient& client) { return client.account_sessions(); },
      [this](const Json& answer) { show_sessions(answer); },
      [this](const QString& error) {
        // The failure takes the place of the list. Its text goes into a rich-text label, hence the
        // escape.
        sessions_label_->setText(QStringLiteral("Sitzungen nicht verfügbar: ") +
                                 rich_escape(error));
      });
}

void SettingsDashboard::show_sessions(const Json& answer) {
  // A missing or malformed list leaves the entries empty, which ends in the same text as an
  // account without sessions.
  const Json& sessions = member_value(answer, "sessions");
  QStringList entries;
  if (sessions.is_array()) {
    for (const Json& session : sessions) {
      QString last_seen = common::cell_text(member_value(session, "last_seen_at"));
      if (last_seen.isEmpty()) last_seen = QStringLiteral("unbekannt");
      // A device "Laptop" with current true and no last_seen_at gives "• Laptop (dieses Gerät)"
      // and, on the line below, "zuletzt: unbekannt". The markup comes from here, while the two
      // outside values are escaped one by one.
      entries << QStringLiteral("• ") +
                     rich_escape(text_or(session, "device_name", QStringLiteral("Gerät"))) +
                     (is_true(member_value(session, "current")) ? QStringLiteral(" (dieses Gerät)")
                                                                : QString()) +
                     QStringLiteral("<br>&nbsp;&nbsp;zuletzt: ") + rich_escape(last_seen);
    }
  }
  sessions_label_->setText(entries.isEmpty() ? QStringLiteral("Keine aktive Sitzung.")
                                             : entries.join(QStringLiteral("<br>")));
}

void SettingsDashboard::revoke_other_sessions() {
  // Single-flight, so a second click while the first request is under way sends no other.
  flow_.keyed(
      kRevoke, TaskMode::SingleFlight,
      [](link::RemoteControlClient& client) { return client.revoke_other_sessions(); },
      [this](const Json& answer) {
        // An answer without the count reads as "0", so the message keeps its form.
        QString revoked = common::cell_text(member_value(answer, "revoked"));
        if (revoked.isEmpty()) revoked = QStringLiteral("0");
        NotificationService::success(revoked + QStringLiteral(" Sitzung(en) abgemeldet."));
        // The list still names the sessions just signed out, so it is fetched again.
        load_sessions();
      },
      [](const QString& error) { NotificationService::error(error); });
}

// --- the Discord link
// -----------------------------------------------------------------------------

void SettingsDashboard::start_discord_link() {
  // Checked before the button goes off: for a guest no task would follow to turn it on again.
  if (guest_session() || flow_.busy(kDiscordStart)) return;
  // The button stays off while the link is under way: from the start until the last poll.
  discord_button_->setEnabled(false);
  flow_.keyed(
      kDiscordStart, TaskMode::SingleFlight,
      [](link::RemoteControlClient& client) { return client.start_discord_link(); },
      [this](const Json& answer) { discord_started(answer); },
      [this](const QString& error) {
        // A start that fails doesn't reach the polling, which would otherwise release the button
        // at its end.
        discord_button_->setEnabled(true);
        NotificationService::error(error);
      });
}

void SettingsDashboard::discord_started(const Json& flow) {
  const Json& address = member_value(flow, "authorize_url");
  // An address that is missing or not a text becomes empty, which may_open_in_browser() refuses.
  const std::string url = address.is_string() ? address.get<std::string>() : std::string();
  // Without a page the user can sign in on, polling would never end.
  if (!may_open_in_browser(url) || !dialogs::SystemBrowser::open_url(QUrl(qtext(url)))) {
    // Drops a flow left from an earlier link, so poll_discord() has nothing to send.
    pending_flow_ = Json();
    stop_discord_link();
    NotificationService::error(
        QStringLiteral("Die Discord-Anmeldeseite konnte nicht geöffnet werden."));
    return;
  }
  // Stored before the timer starts, because a tick without a flow returns at once. The first poll
  // follows one interval later.
  pending_flow_ = flow;
  poll_timer_->start();
  NotificationService::success(QStringLiteral("Discord-Anmeldung im Browser geöffnet."));
}

void SettingsDashboard::poll_discord() {
  // The poll's key is single-flight: a tick while a poll is on its way sends nothing.
  if (!pending_flow_.is_object()) return;
  // The work gets its own copy of the flow, so it doesn't depend on pending_flow_, which the page
  // may replace in the meantime.
  flow_.keyed(
      kDiscordPoll, TaskMode::SingleFlight,
      [flow = pending_flow_] {
        // The poll goes without a client and without a bearer token.
        return link::RemoteControlClient::poll_discord_login(flow_text(flow, "flow_id"),
                                                             flow_text(flow, "poll_token"));
      },
      [this](const Json& answer) { discord_polled(answer); },
      [this](const QString& error) {
        // One failed poll ends the link, also when flow_text() threw for a missing member. The
        // button comes back, so the user can start over.
        stop_discord_link();
        NotificationService::error(error);
      });
}

void SettingsDashboard::discord_polled(const Json& answer) {
  const QString status = text_or(answer, "status");
  // "pending" leaves the timer running, so the next tick asks again.
  if (status == QLatin1String("pending")) return;
  // Polling ends before the outcome is handled, so no further tick asks about a finished flow. A
  // status other than "completed", also a missing one, counts as failure.
  stop_discord_link();
  if (status != QLatin1String("completed")) {
    NotificationService::error(
        text_or(answer, "error", QStringLiteral("Discord-Verknüpfung fehlgeschlagen.")));
    return;
  }
  discord_completed(answer);
}

void SettingsDashboard::discord_completed(const Json& answer) {
  // The client has stored the new tokens; the session follows with the new roles, remembered.
  core::SessionManager::login_remote(member_value(answer, "result"), true);
  // Has to follow the login above, since the account text, the guest state and the session list
  // all depend on the current session.
  refresh_account();
  // The window, the sidebar and the menu are each tested, so the page also works outside the main
  // window and then refreshes just itself.
  if (main_window::MainWindow* window = main_window_of(this)) {
    if (widgets::navigation::KDSidebar* sidebar = window->sidebar()) {
      // The sidebar gets the permissions of the session just stored, so a role gained or lost
      // through Discord shows without a new sign-in.
      sidebar->apply_access(core::SessionManager::permissions());
      if (widgets::user::KDUserPanel* panel = sidebar->user_panel()) panel->refresh();
    }
    if (widgets::user::KDUserMenu* menu = window->user_menu()) {
      if (widgets::user::KDProfileHeaderMini* header = menu->header()) header->refresh();
    }
  }
  NotificationService::success(
      QStringLiteral("Discord wurde verknüpft und die Rollen wurden aktualisiert."));
}

// Leaves pending_flow_ as it is: with the timer stopped no new tick reads it, and the next
// successful start replaces it.
void SettingsDashboard::stop_discord_link() {
  poll_timer_->stop();
  discord_button_->setEnabled(true);
}

// --- the local PIN
// --------------------------------------------------------------------------------

void SettingsDashboard::show_pin_state() {
  // save_pin() and clear_pin() set these same two texts themselves when their work is done, so a
  // change of wording belongs in both places.
  pin_state_->setText(services::LocalPin::configured()
                          ? QStringLiteral("PIN ist eingerichtet.")
                          : QStringLiteral("Noch keine lokale PIN eingerichtet."));
}

void SettingsDashboard::save_pin() {
  // No length check here: an entry outside 6 to 12 digits goes to LocalPin::set() as well, and the
  // call below carries the message box's title for a failure. The text is copied because the work
  // and the later comparison both need the PIN as it was entered.
  const QString pin = pin_input_->text();
  // Hashing takes a noticeable moment on purpose: never on the GUI thread. In the flow's queue, so
  // a removal never overtakes a PIN still being stored.
  flow_.call([entered = pin.toStdString()] { services::LocalPin::set(entered); },
             [this, pin] {
               // A PIN typed meanwhile is the user's next one.
               if (pin_input_->text() == pin) pin_input_->clear();
               pin_state_->setText(QStringLiteral("PIN ist eingerichtet."));
               NotificationService::success(QStringLiteral("Lokale Studio-PIN gespeichert."));
             },
             common::FailureBox{QStringLiteral("Lokale PIN"), {}});
}

void SettingsDashboard::clear_pin() {
  flow_.call(
      [] {
        // Caught inside the work, because an exception leaving it would count as a failed call and
        // the function below would not run.
        try {
          services::LocalPin::clear();
        } catch (...) {
          // What the credential store says to a removal changes nothing for the user.
        }
      },
      [this] {
        pin_state_->setText(QStringLiteral("Noch keine lokale PIN eingerichtet."));
        NotificationService::success(QStringLiteral("Lokale Studio-PIN entfernt."));
      });
}

// --- preferences
// ----------------------------------------------------------------------------------

void SettingsDashboard::save_preferences() {
  // Read once and used for the store, the theme and the audit, so the record names the values that
  // were saved.
  const QString theme = theme_combo_->currentText();
  const QString language = language_combo_->currentData().toString();
  const bool sounds = sound_enabled_->isChecked();
  const int minutes = auto_lock_->value();
  try {
    // All values go in one update. The volume is written in percent, as the slider holds it, not
    // as the fraction that SoundService::volume() returns.
    link::UserPreferences::update(Json{
        {"theme", theme.toStdString()},
        {"language", language.toStdString()},
        {"sound_enabled", sounds},
        {"sound_volume", sound_volume_->value()},
        {"sound_notifications", sound_notifications_->isChecked()},
        {"sound_system", sound_system_->isChecked()},
        {"sound_bot", sound_bot_->isChecked()},
        {"quiet_mode", quiet_mode_->isChecked()},
        {"auto_lock_minutes", minutes},
        {"automatic_update_check", update_check_->isChecked()},
    });
    // Applied after the update, so a failed save leaves the theme on screen unchanged.
    theme::ThemeManager::set_theme(theme);
  } catch (...) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("Persönliche Einstellungen"),
                                   link::error_text());
    // After a failure the timer is not restarted, no success is shown and nothing goes into the
    // audit.
    return;
  }
  // Follows the update, so the restarted timer can take up the minutes just stored.
  if (main_window::MainWindow* window = main_window_of(this)) window->_restart_auto_lock_timer();
  NotificationService::success(
      QStringLiteral("Persönliche Darstellung, Sounds und Sperrzeit gespeichert."));
  // The detail covers theme, language, the sound switch and the lock minutes; volume, sound
  // categories, quiet mode and the update check are not part of it.
  link::StudioAudit::record(link::StudioAudit::PREFERENCES_UPDATE,
                            link::StudioAudit::preferences_detail(
                                theme.toStdString(), language.toStdString(), sounds, minutes));
}

void SettingsDashboard::preview_sound() {
  // Nothing from the widgets is passed on, so the service is not told of a slider that was moved
  // but not saved.
  services::SoundService::instance().preview(QStringLiteral("success"));
}

void SettingsDashboard::open_sound_library() {
  dialogs::OwnedDialog<dialogs::SoundLibraryDialog> dialog(this);
  dialog.run();
}

// --- the control address
// --------------------------------------------------------------------------

void SettingsDashboard::save_control_url() {
  // Both checks come before the first write, so no address is stored while the flow is too busy
  // for the test that belongs to it.
  if (!core::SessionManager::is_admin() || flow_.busy()) return;
  try {
    // An address the rule refuses is never saved.
    const std::string address = link::normalize_control_url(control_url_->text().toStdString());
    // Just the address changes. User name, device id and device name are carried over from the
    // saved configuration, which would otherwise lose them.
    const link::RemoteControlConfig saved = link::RemoteControlConfig::load();
    link::RemoteControlConfig(address, saved.username(), saved.device_id(), saved.device_name())
        .save();
  } catch (...) {
    // A failure of the rule, the load or the save ends here, and no connection test starts.
    control_status_->setText(QStringLiteral("🔴 ") + link::error_text());
    return;
  }
  control_status_->setText(QStringLiteral("Verbindung wird getestet …"));
  // The test reports into the status line, never into a box: the work hands its failure over as
  // its answer.
  flow_.call(
      []() -> ControlTest {
        try {
          // Builds its client from the saved configuration, so the test covers the address just
          // written and has to come after save().
          return {link::RemoteControlClient::from_saved_config().session_info(), {}};
        } catch (const kit::Cancelled&) {
          // A cancellation must pass through to the flow; the handler below would turn it into a
          // failure text. That is why it is caught first.
          throw;
        } catch (...) {
          return {Json(), link::error_text()};
        }
      },
      [this](const ControlTest& test) {
        // The error is looked at first, as the session is null when there is one.
        if (!test.error.isEmpty()) {
          control_status_->setText(QStringLiteral("🔴 ") + test.error);
          return;
        }
        QString version = common::cell_text(member_value(test.session, "version"));
        if (version.isEmpty()) version = QStringLiteral("unbekannt");
        // A user "admin" on version "2.1" reads "🟢 Verbunden als admin – Server 2.1."; whichever
        // of the two is missing reads "unbekannt".
        control_status_->setText(QStringLiteral("🟢 Verbunden als ") +
                                 text_or(test.session, "username", QStringLiteral("unbekannt")) +
                                 QStringLiteral(" – Server ") + version + QLatin1Char('.'));
      });
}

}  // namespace kd::studio::views::settings
