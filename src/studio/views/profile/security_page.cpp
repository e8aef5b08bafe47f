/*
 * Shows the password, the session, the second factor, the devices and the local PIN as cards, and
 * runs the changes of password and second factor. A change that needs input collects it in modal
 * prompts, then hands flow_ a server call and a handler for its success. Setting up the second
 * factor takes two such calls: the first fetches a key, set_up shows it and asks for a code, and
 * the second confirms that code and leads to the recovery codes. The state text and the choice of
 * button are set in show_two_factor alone.
 */
#include "studio/views/profile/security_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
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

using dialogs::MessageBoxes;
using dialogs::Prompts;
using kit::Json;
using widgets::buttons::KDPrimaryButton;
using widgets::containers::KDCard;

const QString kPasswordTitle = QStringLiteral("Passwort ändern");
// Serves as the card's title and as the title flow_ is constructed with, so the two stay alike.
const QString kTwoFactorTitle = QStringLiteral("Zwei-Faktor-Authentifizierung");
const QString kDisableTitle = QStringLiteral("Zwei-Faktor-Authentifizierung deaktivieren");

QLabel* line(const QString& text, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

SecurityPage::SecurityPage(QWidget* parent) : KDScrollPage(parent), flow_(this, kTwoFactorTitle) {
  const Json member = core::SessionManager::current_member().value_or(Json::object());
  const Json profile = core::SessionManager::remote_profile();
  // Only an object is asked for the key. A profile of another kind, or one without the key, leaves
  // a null for truthy to judge.
  const Json enabled = profile.is_object() ? profile.value("two_factor_enabled", Json()) : Json();
  two_factor_enabled_ = kit::truthy(enabled);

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
  // Shown in full here, while the page's header cuts the same value after the minutes.
  const QString login = common::cell_text(member.value("last_login", Json()));
  last_login_ = line(
      QStringLiteral("Letzter Login: ") + (login.isEmpty() ? QStringLiteral("Unbekannt") : login),
      session);
  session->add_widget(last_login_);
  add_widget(session);

  auto* factor = new KDCard(kTwoFactorTitle, QStringLiteral("Schütze dein Konto zusätzlich."),
                            QStringLiteral("🔐"), false, content());
  // Created empty; show_two_factor fills it below, once both buttons exist as well.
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
  // Off while a change is on its way; the password's button stays usable.
  flow_.add_button(setup_button_);
  // Both buttons are registered although one is hidden, because a successful change swaps them
  // while the page lives.
  flow_.add_button(disable_button_);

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
  // Read once while the page is built; a PIN set up later does not change this line.
  pin_state_ =
      line(services::LocalPin::configured()
               ? QStringLiteral("Eingerichtet")
               : QStringLiteral("Nicht eingerichtet – unter Einstellungen konfigurierbar."),
           pin);
  pin->add_widget(pin_state_);
  add_widget(pin);
  add_stretch();
}

// The handlers given to flow_ capture this page, so the flow is shut down while the page's members
// and widgets still exist.
SecurityPage::~SecurityPage() { flow_.shutdown(); }

// Call it only after the label and both buttons have been created. Exactly one of the buttons is
// meant to show: setting up when off, disabling when on.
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
  // Each prompt runs a loop of its own, in which the page may go.
  const QPointer<SecurityPage> alive(this);
  const std::optional<QString> current = Prompts::get_text(
      this, kPasswordTitle,
      QStringLiteral("Aktuelles Passwort (bei reinem Discord-Konto leer lassen):"), {}, true);
  // No value means the prompt was cancelled and ends the change. An empty text is a valid answer
  // and goes on, as the prompt tells members with a pure Discord account to leave it empty.
  if (!alive || !current) return;
  const std::optional<QString> fresh = Prompts::get_text(
      this, kPasswordTitle, QStringLiteral("Neues Passwort (mindestens 12 Zeichen):"), {}, true);
  if (!alive || !fresh) return;
  const std::optional<QString> repeated = Prompts::get_text(
      this, kPasswordTitle, QStringLiteral("Neues Passwort wiederholen:"), {}, true);
  if (!alive || !repeated) return;
  // The one check made here: the server sees a single new password and could not notice a typing
  // error. The length named in the prompt is not tested, so two equal short entries are sent.
  if (*fresh != *repeated) {
    MessageBoxes::warning(this, kPasswordTitle,
                          QStringLiteral("Die neuen Passwörter stimmen nicht überein."));
    return;
  }
  // The server's rules decide.
  flow_.call([current = current->toStdString(), fresh = fresh->toStdString()](
                 link::RemoteControlClient& client) { client.change_password(current, fresh); },
             [this] {
               // The page keeps nothing about the password, so a success needs only the message.
               // The FailureBox below replaces the flow's second-factor title for this call.
               MessageBoxes::information(this, kPasswordTitle,
                                         QStringLiteral("Passwort wurde geändert."));
             },
             common::FailureBox{kPasswordTitle, {}});
}

// --- the second factor
// ----------------------------------------------------------------------------

// A failure of the second factor's calls shows the page's box, titled as the card.
void SecurityPage::setup_two_factor() {
  // What the first function returns is what the second receives as its answer. The page's state is
  // untouched at this point, so giving up before the confirmation leaves it at "Nicht aktiviert".
  flow_.call([](link::RemoteControlClient& client) { return client.setup_two_factor(); },
             [this](const Json& answer) { set_up(answer); });
}

void SecurityPage::set_up(const Json& answer) {
  const QPointer<SecurityPage> alive(this);
  const QString manual_key = common::text_or(answer, "manual_key");
  // Copied before the box opens, because the box already says that the key is in the clipboard.
  dialogs::Clipboard::set_secret(manual_key);
  MessageBoxes::information(
      this, QStringLiteral("Authenticator verbinden"),
      QStringLiteral("Der Einrichtungsschlüssel wurde in die Zwischenablage kopiert.\n\n"
                     "Schlüssel: ") +
          manual_key +
          QStringLiteral("\n\nDiesen Schlüssel in einer Authenticator-App eintragen und "
                         "anschließend den dort angezeigten Code bestätigen."));
  // The message box runs a loop too, so the page is checked before it serves as the next prompt's
  // parent.
  if (!alive) return;
  const std::optional<QString> code =
      Prompts::get_text(this, QStringLiteral("2FA bestätigen"),
                        QStringLiteral("Sechsstelligen Authenticator-Code eingeben:"));
  // Cancelling or entering only blanks sends no confirmation. Otherwise blanks around the code are
  // dropped: " 123456 " is sent as "123456".
  if (!alive || !code || code->trimmed().isEmpty()) return;
  // Started while the set-up's answer is still being handled: the buttons stay off until the
  // confirmation's answer, so no second set-up comes between.
  flow_.call([code = code->trimmed().toStdString()](
                 link::RemoteControlClient& client) { return client.confirm_two_factor(code); },
             [this](const Json& confirmation) { confirmed(confirmation); });
}

void SecurityPage::confirmed(const Json& answer) {
  QStringList codes;
  // An answer without a list of codes leaves the text empty. The page still turns to enabled,
  // since this handler runs for a confirmation that succeeded.
  const Json listed = answer.is_object() ? answer.value("recovery_codes", Json()) : Json();
  if (listed.is_array()) {
    for (const Json& code : listed) codes << common::cell_text(code);
  }
  const QString text = codes.join(QLatin1Char('\n'));
  dialogs::Clipboard::set_secret(text);
  // Done before the box, in whose loop the page may go; after the box nothing touches the page any
  // more.
  show_two_factor(true);
  MessageBoxes::information(
      this, QStringLiteral("2FA aktiviert"),
      QStringLiteral("Zwei-Faktor-Authentifizierung ist aktiviert.\n\nDie einmaligen "
                     "Wiederherstellungscodes wurden in die Zwischenablage kopiert. Bitte "
                     "offline und sicher aufbewahren:\n\n") +
          text);
}

void SecurityPage::disable_two_factor() {
  const QPointer<SecurityPage> alive(this);
  const std::optional<QString> code = Prompts::get_text(
      this, kDisableTitle, QStringLiteral("Authenticator- oder Wiederherstellungscode:"));
  // Only a blank entry is refused. The number of digits is not checked, because a recovery code is
  // accepted here as well.
  if (!alive || !code || code->trimmed().isEmpty()) return;
  const std::optional<QString> password = Prompts::get_text(
      this, kDisableTitle, QStringLiteral("Aktuelles Passwort (bei Discord-Konto leer lassen):"),
      {}, true);
  // As with the password change, cancelling stops here while an empty password is passed on.
  if (!alive || !password) return;
  // The call owns copies of both texts, since the local ones end when this method returns,
  // possibly before the call has run.
  flow_.call(
      [code = code->trimmed().toStdString(), password = password->toStdString()](
          link::RemoteControlClient& client) { return client.disable_two_factor(code, password); },
      [this](const Json&) {
        // The state changes only once the server has agreed, and before the box for the same
        // reason as in confirmed.
        show_two_factor(false);
        MessageBoxes::information(
            this, QStringLiteral("2FA deaktiviert"),
            QStringLiteral("Zwei-Faktor-Authentifizierung wurde deaktiviert."));
      });
}

}  // namespace kd::studio::views::profile
