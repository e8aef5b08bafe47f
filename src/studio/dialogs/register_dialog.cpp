/*
 * Builds the account form and sends one attempt at a time to the server. submit() disables the
 * button and hands copies of the fields to a worker, which reports through registration_finished;
 * the queued connection brings that outcome back to the GUI thread, where the button is freed
 * again. A failure is shown and the form stays open for another try, while a success is shown,
 * passed on through registered and ends with accept(). A box can outlast the dialog, so show_box()
 * reports whether the dialog is still there.
 */
#include "studio/dialogs/register_dialog.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::dialogs {

namespace {

constexpr const char* BUTTON_TEXT = "Konto erstellen";

}  // namespace

RegisterDialog::RegisterDialog(QWidget* parent, std::function<bool()> claim)
    : QDialog(parent), claim_(std::move(claim)) {
  setModal(true);
  setWindowTitle(QStringLiteral("KavoDrell-Konto erstellen"));
  setMinimumWidth(460);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 28, 28, 28);
  layout->setSpacing(12);

  auto* title = new QLabel(QStringLiteral("Neues KavoDrell-Konto"), this);
  title->setObjectName(QStringLiteral("RegisterTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: #35c8ff;"));
  layout->addWidget(title);

  auto* hint = new QLabel(
      QStringLiteral("Neue Konten starten als Gast. Nach dem Verknüpfen mit Discord übernimmt der "
                     "VPS automatisch deine Rolle vom Hauptserver."),
      this);
  hint->setWordWrap(true);
  layout->addWidget(hint);

  auto field = [this, layout](const QString& placeholder, bool masked) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(placeholder);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    return edit;
  };
  username_ = field(QStringLiteral("Benutzername"), false);
  display_name_ = field(QStringLiteral("Anzeigename"), false);
  email_ = field(QStringLiteral("E-Mail-Adresse"), false);
  password_ = field(QStringLiteral("Passwort (mindestens 12 Zeichen)"), true);
  repeat_ = field(QStringLiteral("Passwort wiederholen"), true);

  submit_ = new QPushButton(QString::fromUtf8(BUTTON_TEXT), this);
  submit_->setObjectName(QStringLiteral("PrimaryButton"));
  layout->addWidget(submit_);

  connect(submit_, &QPushButton::clicked, this, &RegisterDialog::submit);
  // The signal is emitted on a pool thread, but its slot touches widgets, so the connection must
  // stay queued.
  connect(this, &RegisterDialog::registration_finished, this,
          &RegisterDialog::on_registration_finished, Qt::QueuedConnection);
}

// The worker's lambda holds `this`, so the pool is shut down while the fields and signals are
// still whole.
RegisterDialog::~RegisterDialog() { pool_.shutdown(); }

void RegisterDialog::wait_for_attempt() { pool_.wait(); }

void RegisterDialog::submit() {
  if (!submit_->isEnabled()) return;  // one attempt at a time
  // Compared before the button is disabled, so a mismatch leaves the form ready for a corrected
  // try. The 12 characters named in the placeholder are not checked here.
  if (password_->text() != repeat_->text()) {
    show_box(MessageBoxes::Kind::Warning, QStringLiteral("Die Passwörter stimmen nicht überein."));
    return;
  }
  submit_->setEnabled(false);
  submit_->setText(QStringLiteral("Konto wird erstellt …"));
  // Taken exactly as typed: the server owns the rules for each value.
  pool_.start([this, username = username_->text().toStdString(),
               display_name = display_name_->text().toStdString(),
               email = email_->text().toStdString(), password = password_->text().toStdString(),
               claim = claim_] {
    bool abandoned = false;
    link::SessionClaim asked;
    if (claim) {
      // Wraps the claim to remember a refusal: register_() gets the claim's answer, and
      // `abandoned` tells the code after the call to emit nothing. Without a claim `asked` stays
      // empty and `abandoned` false.
      asked = [&claim, &abandoned] {
        abandoned = !claim();
        return !abandoned;
      };
    }
    try {
      kit::Json answer =
          link::RemoteControlClient::register_(username, display_name, email, password, asked);
      // Another way in took the session meanwhile.
      if (abandoned) return;
      Q_EMIT registration_finished(true, answer, QString());
    } catch (...) {
      Q_EMIT registration_finished(false, kit::Json::object(), link::error_text());
    }
  });
}

void RegisterDialog::on_registration_finished(bool ok, const kit::Json& answer,
                                              const QString& error) {
  submit_->setEnabled(true);
  submit_->setText(QString::fromUtf8(BUTTON_TEXT));
  if (!ok) {
    show_box(MessageBoxes::Kind::Warning, error);
    return;
  }
  // Gone with the login window meanwhile: nobody is left to take the answer.
  if (!show_box(
          MessageBoxes::Kind::Information,
          QStringLiteral("Das KavoDrell-Konto wurde erstellt. Du kannst Discord nun im Profil "
                         "verknüpfen."))) {
    return;
  }
  // A handler of registered may destroy the dialog, so accept() runs only if it survived the
  // signal.
  const QPointer<RegisterDialog> alive(this);
  Q_EMIT registered(answer);
  if (alive) accept();
}

bool RegisterDialog::show_box(MessageBoxes::Kind kind, const QString& text) {
  const QPointer<RegisterDialog> alive(this);
  // A count rather than a flag, since a box's event loop can let a second one open: with two open,
  // closing one leaves 1 and stays silent, closing the other reaches 0 and emits boxes_closed.
  ++boxes_;
  const QString title = QStringLiteral("Registrierung");
  if (kind == MessageBoxes::Kind::Information) {
    MessageBoxes::information(this, title, text);
  } else {
    MessageBoxes::warning(this, title, text);
  }
  // Once the dialog is gone `boxes_` is gone too, so this return must come before the decrement.
  if (!alive) return false;
  if (--boxes_ == 0) Q_EMIT boxes_closed();
  return true;
}

}  // namespace kd::studio::dialogs
