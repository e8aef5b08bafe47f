#pragma once

// Creates a new account on the server from the login window. New accounts start as guests; the
// server hands out the role once the account is linked with Discord. The dialog checks only that
// both passwords match: every other rule is the server's, and its refusals are shown as it words
// them.

#include <QDialog>
#include <QString>

#include <functional>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/message_boxes.hpp"

class QLineEdit;
class QPushButton;

namespace kd::studio::dialogs {

class RegisterDialog final : public QDialog {
  Q_OBJECT
 public:
  // `claim` (a link::SessionClaim) decides, once the server has created the account, whether its
  // session is taken; one that is not stores nothing, and the dialog stays silent.
  explicit RegisterDialog(QWidget* parent = nullptr, std::function<bool()> claim = {});
  // Breaks off an attempt still running; its outcome is dropped.
  ~RegisterDialog() override;

  // The button's action.
  void submit();
  // Blocks until a running attempt has ended (tests); its outcome still arrives queued.
  void wait_for_attempt();

  QLineEdit* username_field() const { return username_; }
  QLineEdit* display_name_field() const { return display_name_; }
  QLineEdit* email_field() const { return email_; }
  QLineEdit* password_field() const { return password_; }
  QLineEdit* repeat_field() const { return repeat_; }
  QPushButton* submit_button() const { return submit_; }
  // True while one of its boxes is open: its own code waits under the box, so whoever closes the
  // dialog from outside waits for boxes_closed.
  bool showing_box() const { return boxes_ > 0; }

 Q_SIGNALS:
  // The server's session answer; its tokens are stored already. Not emitted when the dialog
  // went (with its opener) while its success box was open.
  void registered(kit::Json answer);
  // Its last open box has closed, and the dialog is still there.
  void boxes_closed();
  // Carries a worker's outcome back to the GUI thread.
  void registration_finished(bool ok, kit::Json answer, QString error);

 private:
  void on_registration_finished(bool ok, const kit::Json& answer, const QString& error);
  // Shows a box "Registrierung"; false when the dialog went while it was open.
  bool show_box(MessageBoxes::Kind kind, const QString& text);

  QLineEdit* username_ = nullptr;
  QLineEdit* display_name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* repeat_ = nullptr;
  QPushButton* submit_ = nullptr;
  std::function<bool()> claim_;
  int boxes_ = 0;
  link::WorkerPool pool_;
};

}  // namespace kd::studio::dialogs
