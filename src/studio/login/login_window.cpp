/*
 * Offers password, Discord, registration, emergency access and guest entry, and lets one of them
 * deliver a session. Server calls run on the pool and answer through queued signals:
 * on_auth_finished takes password, emergency and Discord-start answers, on_discord_polled the
 * timer's polls. A call that may bring a session must first claim the shared SignInGate, so of
 * several racing calls one wins. Server sign-ins end in complete_sign_in, which parks the payload,
 * and take_waiting_sign_in passes it to the session manager and emits login_success once no modal
 * is open. Guest entry takes the gate itself and skips that path.
 */
#include "studio/login/login_window.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include "core/session/session_manager.hpp"
#include "core/system/resources.hpp"
#include "link/remote_client.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/register_dialog.hpp"

namespace kd::studio::login {

namespace {

using link::RemoteControlClient;

// The # selectors match the names set with setObjectName in the constructor; a name changed on one
// side leaves the widget with the general rules.
constexpr const char* STYLE = R"(
QWidget#LoginPage { background: #071426; color: #eaf7ff; font-size: 14px; }
QFrame#LoginCard { background: #0d1d32; border: 1px solid #1d4966; border-radius: 22px; }
QLabel { color: #eaf7ff; background: transparent; border: none; }
QLabel#LoginTitle { font-size: 30px; font-weight: 800; color: #35c8ff; }
QLabel#LoginStatus { color: #8faec3; }
QLineEdit { min-height: 42px; padding: 0 12px; border: 1px solid #1d4966; border-radius: 10px;
            background: #071426; color: #eaf7ff; }
QLineEdit:focus { border: 1px solid #35c8ff; }
QPushButton { min-height: 42px; border-radius: 10px; padding: 0 14px; border: 1px solid #1d4966;
              background: #10263f; color: #eaf7ff; }
QPushButton#LoginPrimary { background: #18bce9; color: #06121f; font-weight: 700; border: none; }
QPushButton#LoginDiscord { background: #5865F2; color: #ffffff; font-weight: 700; border: none; }
QPushButton#LoginFlat { background: transparent; border: none; color: #8faec3; }
QPushButton:disabled { color: #5d7385; }
)";

// A missing key, a value of another type and a non-object each give the empty string, so server
// answers can be read without exceptions.
std::string text_member(const kit::Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool flag_member(const kit::Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

QString q(const std::string& text) { return QString::fromStdString(text); }

using Outcome = void (LoginWindow::*)(bool ok, kit::Json answer, QString error);

// Runs the server call on the window's pool; its answer or its error comes back through
// `outcome`, queued on the GUI thread.
template <class Call>
void run_call(link::WorkerPool& pool, LoginWindow* window, Outcome outcome, Call call) {
  pool.start([window, outcome, call = std::move(call)] {
    try {
      Q_EMIT(window->*outcome)(true, call(), QString());
    } catch (...) {
      Q_EMIT(window->*outcome)(false, kit::Json::object(), link::error_text());
    }
  });
}

// As run_call, for a call that may bring a session: `call` gets the claim of a ticket of its own.
// An answer whose session the window no longer takes comes back not at all (the server link has
// stored nothing of it and ends it on the server).
template <class Call>
void run_sign_in(link::WorkerPool& pool, LoginWindow* window, Outcome outcome,
                 const std::shared_ptr<SignInGate>& gate, Call call) {
  // The ticket is drawn now, on the calling thread, and the task shares ownership of the gate, so
  // a late claim still finds it.
  pool.start([window, outcome, gate, ticket = gate->ticket(), call = std::move(call)] {
    bool abandoned = false;
    const link::SessionClaim claim = [&gate, ticket, &abandoned] {
      abandoned = !gate->claim(ticket);
      return !abandoned;
    };
    try {
      kit::Json answer = call(claim);
      if (abandoned) return;
      Q_EMIT(window->*outcome)(true, std::move(answer), QString());
    } catch (...) {
      // A call may fail after claiming; giving the claim back lets another way in succeed. For a
      // ticket that does not hold the claim this does nothing.
      gate->release(ticket);
      Q_EMIT(window->*outcome)(false, kit::Json::object(), link::error_text());
    }
  });
}

}  // namespace

SignInGate::Ticket SignInGate::ticket() {
  std::lock_guard lock(mutex_);
  return next_++;
}

// The first ticket to arrive while the gate is open wins. If ticket 5 claims before ticket 4, then
// 4 is refused until 5 releases or the gate is reopened, while 5 may ask again and still gets
// true.
bool SignInGate::claim(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Open) {
    state_ = State::Claimed;
    winner_ = ticket;
    return true;
  }
  return state_ == State::Claimed && winner_ == ticket;
}

// A losing call that fails must not open the gate under the winner, hence the ticket comparison;
// Taken and Closed are left as they are.
void SignInGate::release(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Claimed && winner_ == ticket) state_ = State::Open;
}

// Succeeds from Open alone. Taken has no winner, so later claims are refused until reopen.
bool SignInGate::take_guest() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Open) return false;
  state_ = State::Taken;
  return true;
}

// Closed is final: neither this nor the other methods leave that state.
void SignInGate::reopen() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Closed) state_ = State::Open;
}

void SignInGate::close() {
  std::lock_guard lock(mutex_);
  state_ = State::Closed;
}

// A modal's loop runs the window's queued answers; the studio would close the window on a sign-in
// that completes there, under the modal and the code after it. So the sign-in waits for the last
// modal to close. The window may still go with the program meanwhile: then the scope touches
// nothing.
class LoginWindow::ModalScope final {
 public:
  explicit ModalScope(LoginWindow& window) : window_(&window) { ++window.modals_; }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
  ~ModalScope() {
    // The window is tested first, since it may be gone. Nested scopes count down: leaving the
    // inner one goes from 2 to 1 and does nothing, leaving the outer one reaches 0 and queues the
    // waiting sign-in.
    if (!window_ || --window_->modals_ > 0 || !window_->waiting_) return;
    // After the code that opened the modal has returned.
    QMetaObject::invokeMethod(window_, &LoginWindow::take_waiting_sign_in, Qt::QueuedConnection);
  }

  // Whether the code after the modal may go on: not when the window went or a sign-in completed
  // while it was open.
  bool go_on() const { return window_ && !window_->signed_in_; }

 private:
  QPointer<LoginWindow> window_;
};

LoginWindow::LoginWindow() {
  setObjectName(QStringLiteral("LoginPage"));
  setAttribute(Qt::WA_StyledBackground, true);
  setWindowTitle(QStringLiteral("KavoDrell Studio – Anmeldung"));
  setMinimumSize(560, 760);
  resize(620, 800);
  setStyleSheet(QString::fromUtf8(STYLE));

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(32, 32, 32, 32);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("LoginCard"));
  page->addWidget(card, 0, Qt::AlignCenter);

  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(32, 28, 32, 28);
  layout->setSpacing(12);

  auto* logo = new QLabel(card);
  logo->setAlignment(Qt::AlignCenter);
  const QPixmap picture(q(core::KDResources::studio_logo().string()));
  if (!picture.isNull()) {
    logo->setPixmap(picture.scaled(92, 92, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  layout->addWidget(logo);

  auto* title = new QLabel(QStringLiteral("KavoDrell Studio"), card);
  title->setObjectName(QStringLiteral("LoginTitle"));
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* subtitle = new QLabel(QStringLiteral("Kindness Carries Far · Sicher anmelden"), card);
  subtitle->setAlignment(Qt::AlignCenter);
  layout->addWidget(subtitle);

  login_field_ = new QLineEdit(card);
  login_field_->setPlaceholderText(QStringLiteral("E-Mail-Adresse oder Benutzername"));
  layout->addWidget(login_field_);
  password_field_ = new QLineEdit(card);
  password_field_->setPlaceholderText(QStringLiteral("Passwort"));
  password_field_->setEchoMode(QLineEdit::Password);
  layout->addWidget(password_field_);
  remember_box_ = new QCheckBox(QStringLiteral("Auf diesem Gerät angemeldet bleiben"), card);
  remember_box_->setChecked(true);
  layout->addWidget(remember_box_);

  login_button_ = new QPushButton(QStringLiteral("Anmelden"), card);
  login_button_->setObjectName(QStringLiteral("LoginPrimary"));
  layout->addWidget(login_button_);
  auto* separator = new QLabel(QStringLiteral("oder"), card);
  separator->setAlignment(Qt::AlignCenter);
  layout->addWidget(separator);
  discord_button_ = new QPushButton(QStringLiteral("Mit Discord anmelden"), card);
  discord_button_->setObjectName(QStringLiteral("LoginDiscord"));
  layout->addWidget(discord_button_);

  auto* row = new QHBoxLayout();
  register_button_ = new QPushButton(QStringLiteral("Konto erstellen"), card);
  guest_button_ = new QPushButton(QStringLiteral("Als Gast fortfahren"), card);
  row->addWidget(register_button_);
  row->addWidget(guest_button_);
  layout->addLayout(row);

  status_ = new QLabel(QStringLiteral("Deine Rolle wird bei Discord-Anmeldung sicher mit dem "
                                      "KavoDrell-Hauptserver abgeglichen."),
                       card);
  status_->setObjectName(QStringLiteral("LoginStatus"));
  // It shows the server's refusals: as written, never as markup or a link.
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignCenter);
  layout->addWidget(status_);

  emergency_button_ =
      new QPushButton(QStringLiteral("Vorhandenen Admin-Zugang einmalig übernehmen"), card);
  emergency_button_->setObjectName(QStringLiteral("LoginFlat"));
  emergency_button_->setFlat(true);
  layout->addWidget(emergency_button_);

  poll_timer_.setInterval(POLL_INTERVAL_MS);

  connect(password_field_, &QLineEdit::returnPressed, this, &LoginWindow::sign_in_with_password);
  connect(login_button_, &QPushButton::clicked, this, &LoginWindow::sign_in_with_password);
  connect(discord_button_, &QPushButton::clicked, this, &LoginWindow::sign_in_with_discord);
  connect(register_button_, &QPushButton::clicked, this, [this] { open_registration(); });
  connect(guest_button_, &QPushButton::clicked, this, &LoginWindow::continue_as_guest);
  connect(emergency_button_, &QPushButton::clicked, this, &LoginWindow::exchange_emergency_access);
  connect(&poll_timer_, &QTimer::timeout, this, &LoginWindow::on_poll_tick);
  // Both signals are emitted on pool threads; queued, the handlers run on the GUI thread.
  connect(this, &LoginWindow::auth_finished, this, &LoginWindow::on_auth_finished,
          Qt::QueuedConnection);
  connect(this, &LoginWindow::discord_polled, this, &LoginWindow::on_discord_polled,
          Qt::QueuedConnection);
}

LoginWindow::~LoginWindow() {
  // First: an answer that arrives while the calls are broken off is of a session nobody takes.
  gate_->close();
  poll_timer_.stop();
  // Tasks hold the bare window pointer, so the pool is shut down while the members still exist.
  pool_.shutdown();
}

void LoginWindow::wait_for_calls() { pool_.wait(); }

void LoginWindow::set_busy(bool busy, const QString& message) {
  login_button_->setEnabled(!busy);
  // The Discord button stays off as long as a flow is open, even when a password check ends
  // meanwhile.
  discord_button_->setEnabled(!busy && !discord_flow_);
  if (busy && !message.isEmpty()) status_->setText(message);
}

// --- password
// -------------------------------------------------------------------------------------

void LoginWindow::sign_in_with_password() {
  // Return in the password field gets here with the button disabled too, so the button's state
  // doubles as the mark of a running call.
  if (signed_in_ || !login_button_->isEnabled()) return;
  const QString login = login_field_->text().trimmed();
  const QString password = password_field_->text();
  if (login.isEmpty() || password.isEmpty()) {
    const ModalScope modal(*this);
    dialogs::MessageBoxes::warning(
        this, QStringLiteral("Anmeldung"),
        QStringLiteral("Bitte Benutzername/E-Mail und Passwort eintragen."));
    return;
  }
  // Kept beyond this call, because a two-factor answer makes on_auth_finished send the same
  // credentials again with the code.
  pending_login_ = login.toStdString();
  pending_password_ = password.toStdString();
  run_password_login({});
}

void LoginWindow::run_password_login(const std::string& second_factor) {
  const bool remember = remember_box_->isChecked();
  // Remembered with the call, so the session is taken with the choice that was sent, even if the
  // box is changed meanwhile.
  auth_remember_ = remember;
  set_busy(true, QStringLiteral("Anmeldung wird geprüft …"));
  run_sign_in(pool_, this, &LoginWindow::auth_finished, gate_,
              [login = pending_login_, password = pending_password_, remember,
               second_factor](const link::SessionClaim& claim) {
                return RemoteControlClient::login(login, password, remember, second_factor, claim);
              });
}

void LoginWindow::on_auth_finished(bool ok, const kit::Json& answer, const QString& error) {
  if (signed_in_) return;
  set_busy(false);
  if (!ok) {
    // A refused password is not kept for the next person at this computer.
    password_field_->clear();
    pending_password_.clear();
    status_->setText(QStringLiteral("Anmeldung fehlgeschlagen: ") + error);
    // The box runs an event loop in which the window may go, so nothing but the scope's own check
    // follows it.
    const ModalScope modal(*this);
    dialogs::MessageBoxes::warning(this, QStringLiteral("Anmeldung"), error);
    return;
  }
  // The marker built by sign_in_with_discord: an object with this one key. Requiring size 1 keeps
  // a larger answer that happens to contain the key from being taken for it. A missing address
  // reads as empty and fails the check below.
  if (answer.is_object() && answer.size() == 1 && answer.contains("discord_flow")) {
    const QUrl url(q(text_member(answer.at("discord_flow"), "authorize_url")));
    // The address comes from the server: only a web page may reach the browser, never a local
    // file or another program's scheme.
    if (!url.isValid() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) {
      status_->setText(QStringLiteral("Discord-Anmeldung fehlgeschlagen."));
      return;
    }
    // An engaged discord_flow_ marks the open flow: on_poll_tick polls with its values and
    // sign_in_with_discord refuses a second one.
    discord_flow_ = answer.at("discord_flow");
    dialogs::SystemBrowser::open_url(url);
    status_->setText(
        QStringLiteral("Discord wurde im Browser geöffnet. Nach der Bestätigung kehrt "
                       "das Studio automatisch zurück."));
    discord_button_->setEnabled(false);
    poll_timer_.start();
    return;
  }
  if (flag_member(answer, "two_factor_required")) {
    const ModalScope modal(*this);
    const auto code = dialogs::Prompts::get_text(
        this, QStringLiteral("Zwei-Faktor-Authentifizierung"),
        QStringLiteral(
            "Authenticator-Code oder einen einmaligen Wiederherstellungscode eingeben:"));
    // Another way in completed meanwhile: its session is taken, the code is not sent.
    if (!modal.go_on()) return;
    if (!code || code->trimmed().isEmpty()) {
      pending_password_.clear();
      status_->setText(QStringLiteral("Zwei-Faktor-Anmeldung abgebrochen."));
      return;
    }
    // Repeats the whole login with the code. A refused code comes back as a failure, which clears
    // the stored password, so the user starts again from the first step.
    run_password_login(code->trimmed().toStdString());
    return;
  }
  complete_sign_in(answer, auth_remember_);
}

// --- Discord -------------------------------------------------------------------------------------

void LoginWindow::sign_in_with_discord() {
  if (signed_in_ || discord_flow_ || !discord_button_->isEnabled()) return;
  set_busy(true, QStringLiteral("Discord-Anmeldung wird vorbereitet …"));
  // Starting a flow brings no session yet, so it needs no ticket; the marker key lets
  // on_auth_finished tell this answer from a login's.
  run_call(pool_, this, &LoginWindow::auth_finished, [] {
    kit::Json marker = kit::Json::object();
    marker["discord_flow"] = RemoteControlClient::start_discord_login();
    return marker;
  });
}

void LoginWindow::on_poll_tick() {
  // One poll at a time: a tick that comes while an earlier poll is still out is skipped.
  if (polling_ || !discord_flow_ || signed_in_) return;
  polling_ = true;
  poll_remember_ = remember_box_->isChecked();
  run_sign_in(pool_, this, &LoginWindow::discord_polled, gate_,
              [flow_id = text_member(*discord_flow_, "flow_id"),
               poll_token = text_member(*discord_flow_, "poll_token"),
               remember = poll_remember_](const link::SessionClaim& claim) {
                return RemoteControlClient::poll_discord_login(flow_id, poll_token, remember,
                                                               claim);
              });
}

// Ends the flow for success and failure alike. The Discord button follows the login button, so it
// stays off while a password check runs.
void LoginWindow::stop_polling() {
  poll_timer_.stop();
  discord_flow_.reset();
  discord_button_->setEnabled(login_button_->isEnabled());
}

void LoginWindow::on_discord_polled(bool ok, const kit::Json& answer, const QString& error) {
  // Cleared before the guard below, so a dropped answer does not block the polling of a later
  // flow.
  polling_ = false;
  // A late answer after another way in: the window is done; it must not sign in twice.
  if (signed_in_ || !discord_flow_) return;
  if (!ok) {
    stop_polling();
    status_->setText(error);
    return;
  }
  const std::string status = text_member(answer, "status");
  if (status == "pending") return;
  stop_polling();
  if (status != "completed") {
    const std::string failure = text_member(answer, "error");
    status_->setText(failure.empty() ? QStringLiteral("Discord-Anmeldung fehlgeschlagen.")
                                     : q(failure));
    return;
  }
  const auto result = answer.find("result");
  complete_sign_in(result != answer.end() ? *result : kit::Json::object(), poll_remember_);
}

// --- the other ways in
// -----------------------------------------------------------------------------

void LoginWindow::continue_as_guest() {
  // A sign-in whose answer has claimed the session already completes instead.
  if (signed_in_ || !gate_->take_guest()) return;
  // Set before the signal, so queued answers and further clicks meet the guards of the other
  // methods and cannot start a second sign-in.
  signed_in_ = true;
  poll_timer_.stop();
  discord_flow_.reset();
  core::SessionManager::login_guest();
  Q_EMIT login_success();
}

// Returns the dialog already open rather than a second one, and null after a sign-in. The window
// is its parent, but it deletes itself on closing, so callers must not keep the pointer.
dialogs::RegisterDialog* LoginWindow::open_registration() {
  if (signed_in_) return nullptr;
  if (registration_) return registration_;
  // The dialog claims with a ticket drawn when it opens, and the callback shares the gate, so it
  // does not depend on the window.
  auto* dialog = new dialogs::RegisterDialog(
      this, [gate = gate_, ticket = gate_->ticket()] { return gate->claim(ticket); });
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  registration_ = dialog;
  // New accounts always stay signed in on this device, whatever the box says.
  connect(dialog, &dialogs::RegisterDialog::registered, this, [this](const kit::Json& answer) {
    // The dialog closes itself right after.
    registration_ = nullptr;
    // With registration_ cleared, take_waiting_sign_in does not delete the dialog whose signal is
    // still running.
    complete_sign_in(answer, true);
  });
  // A sign-in that waited for the dialog's box.
  connect(dialog, &dialogs::RegisterDialog::boxes_closed, this, &LoginWindow::take_waiting_sign_in,
          Qt::QueuedConnection);
  // open() returns at once, so no ModalScope covers the dialog; take_waiting_sign_in asks it for
  // open boxes instead.
  dialog->open();
  return dialog;
}

void LoginWindow::exchange_emergency_access() {
  if (signed_in_ || !login_button_->isEnabled()) return;
  // One scope spans both prompts, so a sign-in completing under either waits until this method is
  // done.
  const ModalScope modal(*this);
  const auto username =
      dialogs::Prompts::get_text(this, QStringLiteral("Notfallzugang übernehmen"),
                                 QStringLiteral("Bisheriger persönlicher Benutzername:"));
  // go_on comes first: when it is false the window may be gone and no member may be touched.
  if (!modal.go_on() || !username || username->trimmed().isEmpty()) return;
  const auto key =
      dialogs::Prompts::get_text(this, QStringLiteral("Notfallzugang übernehmen"),
                                 QStringLiteral("Persönlicher Zugriffsschlüssel:"), {}, true);
  if (!modal.go_on() || !key || key->trimmed().isEmpty()) return;
  set_busy(true, QStringLiteral("Notfallzugang wird in eine sichere Sitzung umgewandelt …"));
  auth_remember_ = remember_box_->isChecked();
  run_sign_in(pool_, this, &LoginWindow::auth_finished, gate_,
              [user = username->toStdString(), token = key->toStdString(),
               remember = auth_remember_](const link::SessionClaim& claim) {
                return RemoteControlClient::exchange_emergency_token(user, token, remember, claim);
              });
}

// Undoes the marks of a finished sign-in so the same window can be used again; a closed gate stays
// closed.
void LoginWindow::allow_new_sign_in() {
  gate_->reopen();
  signed_in_ = false;
  set_busy(false);
}

void LoginWindow::complete_sign_in(const kit::Json& payload, bool remember) {
  if (signed_in_) return;
  // From here on nothing else starts; the session is taken once no modal is open.
  signed_in_ = true;
  poll_timer_.stop();
  discord_flow_.reset();
  pending_password_.clear();
  // Stored as a copy, since the sign-in may have to outlast the caller's answer. With no modal
  // open the next call takes it at once; otherwise the last ModalScope or the dialog's
  // boxes_closed calls back.
  waiting_ = WaitingSignIn{payload, remember};
  take_waiting_sign_in();
}

void LoginWindow::take_waiting_sign_in() {
  if (!waiting_ || modals_ > 0) return;
  if (registration_) {
    // Its box is open: the dialog's own code runs under it (boxes_closed comes back here).
    if (registration_->showing_box()) return;
    delete registration_.data();
  }
  // Moved out and reset before anything else runs, so a nested call during login_remote or
  // login_success cannot take the session twice.
  const WaitingSignIn taken = std::move(*waiting_);
  waiting_.reset();
  core::SessionManager::login_remote(taken.payload, taken.remember);
  // Last, because a listener may close the window; the payload is a local by then and no member is
  // used after it.
  Q_EMIT login_success();
}

}  // namespace kd::studio::login
