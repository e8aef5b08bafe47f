#include "studio/views/profile/security_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>

#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/buttons/kd_primary_button.hpp"
#include "studio/widgets/containers/kd_card.hpp"

namespace kd::studio::views::profile {

namespace {

using common::TaskMode;
using common::TaskOutcome;
using dialogs::MessageBoxes;
using dialogs::Prompts;
using kit::Json;
using widgets::buttons::KDPrimaryButton;
using widgets::containers::KDCard;

const QString kPassword = QStringLiteral("password");
const QString kPasswordTitle = QStringLiteral("Passwort ändern");
const QString kTwoFactorTitle = QStringLiteral("Zwei-Faktor-Authentifizierung");
const QString kDisableTitle = QStringLiteral("Zwei-Faktor-Authentifizierung deaktivieren");

QLabel* line(const QString& text, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

SecurityPage::SecurityPage(QWidget* parent) : KDScrollPage(parent) {
  const Json member = core::SessionManager::current_member().value_or(Json::object());
  const Json profile = core::SessionManager::remote_profile();
  const Json enabled = profile.is_object() ? profile.value("two_factor_enabled", Json()) : Json();
  two_factor_enabled_ = kit::truthy(enabled);
  connect(this, &SecurityPage::password_finished, this, &SecurityPage::_on_password_finished);
  connect(this, &SecurityPage::two_factor_finished, this, &SecurityPage::_on_two_factor_finished);

  auto* password =
      new KDCard(QStringLiteral("Passwort"), QStringLiteral("Ändere dein Login-Passwort."),
                 QStringLiteral("🔑"), false, content());
  password->add_widget(
      line(QStringLiteral("Dein Passwort wird verschlüsselt gespeichert."), password));
  password_button_ = new KDPrimaryButton(QStringLiteral("Passwort ändern"), password);
  connect(password_button_, &QPushButton::clicked, this, &SecurityPage::change_password);
  auto* password_row = new QHBoxLayout();
  password_row->addWidget(password_button_);
  password_row->addStretch();
  password->add_layout(password_row);
  add_widget(password);

  auto* session = new KDCard(QStringLiteral("Aktuelle Sitzung"),
                             QStringLiteral("Informationen über deine aktuelle Anmeldung."),
                             QStringLiteral("💻"), false, content());
  session->add_widget(
      line(QStringLiteral("Benutzer: ") + common::text_or(member, "display_name"), session));
  session->add_widget(line(QStringLiteral("E-Mail: ") + common::text_or(member, "email"), session));
  const QString login = common::cell_text(member.value("last_login", Json()));
  last_login_ = line(
      QStringLiteral("Letzter Login: ") + (login.isEmpty() ? QStringLiteral("Unbekannt") : login),
      session);
  session->add_widget(last_login_);
  add_widget(session);

  auto* factor = new KDCard(kTwoFactorTitle, QStringLiteral("Schütze dein Konto zusätzlich."),
                            QStringLiteral("🔐"), false, content());
  two_factor_state_ = line(QString(), factor);
  factor->add_widget(two_factor_state_);
  setup_button_ = new KDPrimaryButton(QStringLiteral("2FA einrichten"), factor);
  disable_button_ = new KDPrimaryButton(QStringLiteral("2FA deaktivieren"), factor);
  connect(setup_button_, &QPushButton::clicked, this, &SecurityPage::setup_two_factor);
  connect(disable_button_, &QPushButton::clicked, this, &SecurityPage::disable_two_factor);
  auto* factor_row = new QHBoxLayout();
  factor_row->addWidget(setup_button_);
  factor_row->addWidget(disable_button_);
  factor_row->addStretch();
  factor->add_layout(factor_row);
  add_widget(factor);
  show_two_factor(two_factor_enabled_);

  auto* devices = new KDCard(QStringLiteral("Sitzungen und Geräte"),
                             QStringLiteral("Aktive Geräte können zentral widerrufen werden."),
                             QStringLiteral("🖥️"), false, content());
  devices->add_widget(line(QStringLiteral("Die vollständige Geräteübersicht findest du unter "
                                          "Einstellungen > Sitzungen und Geräte."),
                           devices));
  add_widget(devices);

  auto* pin = new KDCard(QStringLiteral("Lokale Studio-PIN"),
                         QStringLiteral("Vorbereitung für den Sperrbildschirm in 4.1.0."),
                         QStringLiteral("🔒"), false, content());
  pin_state_ =
      line(services::LocalPin::configured()
               ? QStringLiteral("Eingerichtet")
               : QStringLiteral("Nicht eingerichtet – unter Einstellungen konfigurierbar."),
           pin);
  pin->add_widget(pin_state_);
  add_widget(pin);
  add_stretch();
}

SecurityPage::~SecurityPage() = default;

void SecurityPage::show_two_factor(bool enabled) {
  two_factor_enabled_ = enabled;
  two_factor_state_->setText(enabled ? QStringLiteral("Aktiviert")
                                     : QStringLiteral("Nicht aktiviert"));
  setup_button_->setVisible(!enabled);
  disable_button_->setVisible(enabled);
}

// --- the password
// ---------------------------------------------------------------------------------

void SecurityPage::change_password() {
  const std::optional<QString> current = Prompts::get_text(
      this, kPasswordTitle,
      QStringLiteral("Aktuelles Passwort (bei reinem Discord-Konto leer lassen):"), {}, true);
  if (!current) return;
  const std::optional<QString> fresh = Prompts::get_text(
      this, kPasswordTitle, QStringLiteral("Neues Passwort (mindestens 12 Zeichen):"), {}, true);
  if (!fresh) return;
  const std::optional<QString> repeated = Prompts::get_text(
      this, kPasswordTitle, QStringLiteral("Neues Passwort wiederholen:"), {}, true);
  if (!repeated) return;
  if (*fresh != *repeated) {
    MessageBoxes::warning(this, kPasswordTitle,
                          QStringLiteral("Die neuen Passwörter stimmen nicht überein."));
    return;
  }
  // The server's rules decide; a second change waits for the first.
  tasks_.remote(
      kPassword,
      [current = current->toStdString(), fresh = fresh->toStdString()](
          link::RemoteControlClient& client) { client.change_password(current, fresh); },
      [this](const TaskOutcome<void>& outcome) {
        Q_EMIT password_finished(outcome.ok(), outcome.ok()
                                                   ? QStringLiteral("Passwort wurde geändert.")
                                                   : outcome.error());
      },
      TaskMode::Queued);
}

void SecurityPage::_on_password_finished(bool success, const QString& message) {
  if (success) {
    MessageBoxes::information(this, kPasswordTitle, message);
  } else {
    MessageBoxes::warning(this, kPasswordTitle, message);
  }
}

// --- the second factor
// ----------------------------------------------------------------------------

template <class Work>
void SecurityPage::run_two_factor(const QString& key, Work work) {
  tasks_.remote(
      key, std::move(work),
      [this, key](const TaskOutcome<Json>& outcome) {
        Q_EMIT two_factor_finished(
            key, outcome.ok(),
            outcome.ok() ? outcome.value() : Json(outcome.error().toStdString()));
      },
      TaskMode::SingleFlight);
}

void SecurityPage::setup_two_factor() {
  setup_button_->setEnabled(false);
  run_two_factor(kSetup,
                 [](link::RemoteControlClient& client) { return client.setup_two_factor(); });
}

void SecurityPage::disable_two_factor() {
  const std::optional<QString> code = Prompts::get_text(
      this, kDisableTitle, QStringLiteral("Authenticator- oder Wiederherstellungscode:"));
  if (!code || code->trimmed().isEmpty()) return;
  const std::optional<QString> password = Prompts::get_text(
      this, kDisableTitle, QStringLiteral("Aktuelles Passwort (bei Discord-Konto leer lassen):"),
      {}, true);
  if (!password) return;
  disable_button_->setEnabled(false);
  run_two_factor(kDisable, [code = code->trimmed().toStdString(),
                            password = password->toStdString()](link::RemoteControlClient& client) {
    return client.disable_two_factor(code, password);
  });
}

void SecurityPage::_on_two_factor_finished(const QString& key, bool success, const Json& payload) {
  // A hidden button stays hidden; it is only usable again.
  setup_button_->setEnabled(true);
  disable_button_->setEnabled(true);
  if (!success) {
    MessageBoxes::warning(this, kTwoFactorTitle,
                          payload.is_string() ? common::qtext(payload.get_ref<const std::string&>())
                                              : common::record_line(payload));
    return;
  }
  if (key == kSetup) {
    const QString manual_key = common::text_or(payload, "manual_key");
    dialogs::Clipboard::set_text(manual_key);
    MessageBoxes::information(
        this, QStringLiteral("Authenticator verbinden"),
        QStringLiteral("Der Einrichtungsschlüssel wurde in die Zwischenablage kopiert.\n\n"
                       "Schlüssel: ") +
            manual_key +
            QStringLiteral("\n\nDiesen Schlüssel in einer Authenticator-App eintragen und "
                           "anschließend den dort angezeigten Code bestätigen."));
    const std::optional<QString> code =
        Prompts::get_text(this, QStringLiteral("2FA bestätigen"),
                          QStringLiteral("Sechsstelligen Authenticator-Code eingeben:"));
    if (!code || code->trimmed().isEmpty()) return;
    // Off until the confirmation is answered: a set-up started meanwhile would bring a second
    // confirmation, which could not start beside this one.
    setup_button_->setEnabled(false);
    run_two_factor(kConfirm,
                   [code = code->trimmed().toStdString()](link::RemoteControlClient& client) {
                     return client.confirm_two_factor(code);
                   });
  } else if (key == kConfirm) {
    QStringList codes;
    const Json listed = payload.is_object() ? payload.value("recovery_codes", Json()) : Json();
    if (listed.is_array()) {
      for (const Json& code : listed) codes << common::cell_text(code);
    }
    const QString text = codes.join(QLatin1Char('\n'));
    dialogs::Clipboard::set_text(text);
    show_two_factor(true);
    MessageBoxes::information(
        this, QStringLiteral("2FA aktiviert"),
        QStringLiteral("Zwei-Faktor-Authentifizierung ist aktiviert.\n\nDie einmaligen "
                       "Wiederherstellungscodes wurden in die Zwischenablage kopiert. Bitte "
                       "offline und sicher aufbewahren:\n\n") +
            text);
  } else if (key == kDisable) {
    show_two_factor(false);
    MessageBoxes::information(this, QStringLiteral("2FA deaktiviert"),
                              QStringLiteral("Zwei-Faktor-Authentifizierung wurde deaktiviert."));
  }
}

}  // namespace kd::studio::views::profile
