#pragma once

// The studio's sign-in window with its five ways in: password (with a second factor when the
// server asks for one), Discord in the system browser, a new account, the guest session and the
// one-time exchange of a personal administrator key. Every way ends in the session manager and
// login_success; every server call runs on the window's worker pool and reports back through a
// queued signal. Only the session the window takes keeps its tokens (SignInGate). A sign-in that
// completes while one of the window's modals is open waits for it: the studio closes the window on
// its sign-in, and a window closed inside its own modal's loop would be used after its end.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kd::studio::dialogs {
class RegisterDialog;
}

namespace kd::studio::login {

// Which sign-in becomes the studio's session: the first whose answer claims it, on its worker,
// right before its tokens would be stored. The guest session or the window's end takes the place
// of every answer still on its way; those answers store nothing and their server sessions are
// ended (link::SessionClaim). Shared with the workers and the registration dialog, which may
// still ask while the window goes.
class SignInGate final {
 public:
  using Ticket = std::uint64_t;

  // One per sign-in call.
  Ticket ticket();
  // True for the first ticket that claims (and for it again); false once another ticket, the
  // guest or the window's end came first.
  bool claim(Ticket ticket);
  // The claimed answer could not be stored: the next sign-in may claim.
  void release(Ticket ticket);
  // The guest session: false when a claimed answer is on its way to the window.
  bool take_guest();
  // After a main window that could not be built: a new sign-in may claim.
  void reopen();
  // The window goes: nothing claims any more.
  void close();

 private:
  enum class State { Open, Claimed, Taken, Closed };
  std::mutex mutex_;
  State state_ = State::Open;
  Ticket winner_ = 0;
  Ticket next_ = 1;
};

class LoginWindow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int POLL_INTERVAL_MS = 2000;

  LoginWindow();
  // Breaks off the calls still running; their answers are dropped.
  ~LoginWindow() override;

  // The actions behind the buttons.
  void sign_in_with_password();
  void sign_in_with_discord();
  void continue_as_guest();
  dialogs::RegisterDialog* open_registration();
  void exchange_emergency_access();
  // After a sign-in whose main window could not be built: the window takes a new sign-in.
  void allow_new_sign_in();

  // Blocks until the calls started so far have ended (tests); answers still arrive queued.
  void wait_for_calls();

  QLineEdit* login_field() const { return login_field_; }
  QLineEdit* password_field() const { return password_field_; }
  QCheckBox* remember_box() const { return remember_box_; }
  QPushButton* login_button() const { return login_button_; }
  QPushButton* discord_button() const { return discord_button_; }
  QPushButton* register_button() const { return register_button_; }
  QPushButton* guest_button() const { return guest_button_; }
  QPushButton* emergency_button() const { return emergency_button_; }
  QLabel* status() const { return status_; }
  QTimer& poll_timer() { return poll_timer_; }
  bool polling() const { return polling_; }

 Q_SIGNALS:
  void login_success();
  // Worker outcomes, delivered queued on the GUI thread.
  void auth_finished(bool ok, kit::Json answer, QString error);
  void discord_polled(bool ok, kit::Json answer, QString error);

 private:
  void set_busy(bool busy, const QString& message = {});
  void run_password_login(const std::string& second_factor);
  void on_auth_finished(bool ok, const kit::Json& answer, const QString& error);
  void on_discord_polled(bool ok, const kit::Json& answer, const QString& error);
  void on_poll_tick();
  void stop_polling();
  // Takes the answer into the session once; a later answer (a late Discord poll) is ignored. While
  // a modal of the window is open, the sign-in waits until it has closed.
  void complete_sign_in(const kit::Json& payload, bool remember);
  // The sign-in that waits, once no modal is open any more: the registration dialog (unless it
  // shows a box) closes first, as its own attempt can no longer take the session.
  void take_waiting_sign_in();

  // Marks one of the window's modals as open while it lives.
  class ModalScope;
  struct WaitingSignIn {
    kit::Json payload;
    bool remember = true;
  };

  QLineEdit* login_field_ = nullptr;
  QLineEdit* password_field_ = nullptr;
  QCheckBox* remember_box_ = nullptr;
  QPushButton* login_button_ = nullptr;
  QPushButton* discord_button_ = nullptr;
  QPushButton* register_button_ = nullptr;
  QPushButton* guest_button_ = nullptr;
  QPushButton* emergency_button_ = nullptr;
  QLabel* status_ = nullptr;

  std::optional<kit::Json> discord_flow_;
  bool polling_ = false;
  bool signed_in_ = false;
  // The last password attempt, kept for the second-factor retry only.
  std::string pending_login_;
  std::string pending_password_;
  // The remember choice sent with the sign-in under way and with the poll under way: the tokens
  // are stored with it, so the session takes the same.
  bool auth_remember_ = true;
  bool poll_remember_ = true;
  QTimer poll_timer_;
  // The modals of the window open right now (prompts and boxes; not the registration dialog).
  int modals_ = 0;
  std::optional<WaitingSignIn> waiting_;
  QPointer<dialogs::RegisterDialog> registration_;
  std::shared_ptr<SignInGate> gate_ = std::make_shared<SignInGate>();
  // A password sign-in may run beside a Discord poll.
  link::WorkerPool pool_{2};
};

}  // namespace kd::studio::login
