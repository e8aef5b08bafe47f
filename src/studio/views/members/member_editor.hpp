#pragma once

// The dialog in which the members page creates a member or edits a row. A row of the server
// (_remote true) gets the server form: membership number, no password, the studio's role keys.
// Every other case gets the local form: password and the local database's roles; that includes
// every new member, also in a server session. The dialog edits nothing itself: get_data() goes to
// the member directory controller.

#include <QDialog>
#include <QList>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/members/member_controller.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kd::studio::views::members {

class MemberEditor final : public QDialog {
  Q_OBJECT
 public:
  explicit MemberEditor(std::optional<MemberRow> row = std::nullopt, QWidget* parent = nullptr);

  // username, display_name, email and password as typed, membership_number trimmed ("" in the
  // local form), roles: the ids of the ticked boxes in their order (role keys in the server form,
  // local role ids in the local form).
  kit::Json get_data() const;

  bool server_form() const { return server_form_; }
  QLineEdit* username_edit() const { return username_; }
  QLineEdit* display_name_edit() const { return display_name_; }
  QLineEdit* email_edit() const { return email_; }
  // nullptr in the local form.
  QLineEdit* membership_number_edit() const { return membership_number_; }
  QLineEdit* password_edit() const { return password_; }
  const QList<QCheckBox*>& role_boxes() const { return role_boxes_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }

  // A new local member needs a password: without one the dialog says so and stays open with what
  // was typed.
  void accept() override;

 private:
  void add_server_roles(const MemberRow& row);
  void add_local_roles(const std::optional<MemberRow>& row);
  void add_role_box(const QString& label, kit::Json id, bool ticked);

  bool server_form_ = false;
  bool new_member_ = true;
  QLineEdit* username_ = nullptr;
  QLineEdit* display_name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* membership_number_ = nullptr;
  QLineEdit* password_ = nullptr;
  QWidget* roles_box_ = nullptr;
  QList<QCheckBox*> role_boxes_;
  std::vector<kit::Json> role_ids_;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace kd::studio::views::members
