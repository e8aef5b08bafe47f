#pragma once

// The dialog in which the members page creates a member or edits a row. A row of the server
// (_remote true) gets the server form: membership number, no password, the studio's role keys.
// Every other case gets the local form: password and the local database's roles; that includes
// every new member, also in a server session. The dialog edits nothing itself: get_data() goes to
// the member directory controller.
//
// Opened on a row and saved untouched, the form gives back what is stored: a name or address the
// row fills in for a missing one, a membership number with blanks around it and roles the boxes
// cannot show (a guest, no roles at all, a key the studio does not offer) stay as they are.

#include <QList>
#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/members/member_controller.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kd::studio::views::members {

class MemberEditor final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit MemberEditor(std::optional<MemberRow> row = std::nullopt, QWidget* parent = nullptr);

  // username, display_name, email and password as typed, membership_number trimmed ("" in the
  // local form), roles: the ids of the ticked boxes in their order (role keys in the server form,
  // local role ids in the local form). An untouched field gives the row's stored value instead,
  // and leaves its key out when the server stored none. The server form's roles: untouched, the
  // stored list the boxes show; changed, the ticked keys followed by the stored ones the form does
  // not offer (guest aside), or member when that leaves none.
  kit::Json get_data() const;
  kit::Json payload() const override { return get_data(); }

  // Why the local form cannot offer its roles (its role list could not be read); empty when it
  // can. Such a form must not open on a member: its Save would take every role away.
  const QString& roles_error() const { return roles_error_; }

  bool server_form() const { return server_form_; }
  QLineEdit* username_edit() const { return username_; }
  QLineEdit* display_name_edit() const { return display_name_; }
  QLineEdit* email_edit() const { return email_; }
  // nullptr in the local form.
  QLineEdit* membership_number_edit() const { return membership_number_; }
  QLineEdit* password_edit() const { return password_; }
  const QList<QCheckBox*>& role_boxes() const { return role_boxes_; }
  QPushButton* save_button() const { return accept_button(); }
  QPushButton* cancel_button() const { return cancel_; }

 protected:
  // A new local member needs a password: without one the dialog says so and stays open with what
  // was typed. A local form without its roles saves nothing.
  bool validate() override;

 private:
  void add_server_roles(const MemberRow& row);
  void add_local_roles(const std::optional<MemberRow>& row);
  void add_role_box(const QString& label, kit::Json id, bool ticked);
  // Shows the row's `key` in `field` and keeps its stored value for an untouched save.
  void fill(QLineEdit* field, const MemberRow& row, const char* key);
  // The field's value under `key` in `into`: as stored while untouched (nothing when none is
  // stored), else as typed.
  void put(kit::Json& into, const char* key, const QLineEdit* field, kit::Json typed) const;
  // Whether every role box shows what it showed when the form opened.
  bool roles_untouched() const;
  // The ids of the ticked boxes, in their order.
  kit::Json ticked_ids() const;
  kit::Json server_roles() const;

  bool server_form_ = false;
  bool new_member_ = true;
  QLineEdit* username_ = nullptr;
  QLineEdit* display_name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* membership_number_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* roles_box_ = nullptr;
  QList<QCheckBox*> role_boxes_;
  std::vector<kit::Json> role_ids_;
  std::vector<bool> role_ticked_;
  // Fields whose row value the server did not store (the row filled it in).
  std::vector<const QLineEdit*> unstored_;
  // The server form's stored role list (null when none is stored) and its keys the boxes lack.
  kit::Json stored_roles_;
  kit::Json unoffered_roles_ = kit::Json::array();
  QString roles_error_;
};

}  // namespace kd::studio::views::members
