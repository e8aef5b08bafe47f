#pragma once

// The role page (key "roles"): the local database's roles as cards beside an editor of the
// selected role and its permissions; "+ Rolle" creates a role, a card deletes one that is not a
// system role. Everything runs on the GUI thread, which owns the local database; a database error
// shows the warning "Rollen" and changes nothing.

#include <QString>

#include <vector>

#include "kit/json.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/roles/role_controller.hpp"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kd::studio::widgets {
class KDStatCard;
}

namespace kd::studio::views::roles {

class KDRoleCard;
class RoleEditor;

class RoleView final : public main_window::StudioPage {
  Q_OBJECT
 public:
  explicit RoleView(QWidget* parent = nullptr);

  // The first opening reads the local database; building the page reads nothing.
  void on_open() override;

  // Reads every role, shows one card each and the first one in the editor, and sets the counts.
  void load_roles();
  void create_role();
  void delete_role(const kit::Json& role);
  // Shows the cards whose role name holds the text, in any case.
  void filter_roles(const QString& text);

  const RoleController& controller() const { return controller_; }
  const std::vector<KDRoleCard*>& cards() const { return cards_; }
  RoleEditor* editor() const { return editor_; }
  // The navigation context's query lands here (by its name "search").
  QLineEdit* search = nullptr;
  QPushButton* add_button() const { return add_; }
  // "roles", "permissions", "system", "custom".
  widgets::KDStatCard* stat(const char* key) const;

 private:
  void build();
  void warn(const QString& lead, const QString& error);

  RoleController controller_;
  std::vector<KDRoleCard*> cards_;
  RoleEditor* editor_ = nullptr;
  QVBoxLayout* card_column_ = nullptr;
  QPushButton* add_ = nullptr;
  widgets::KDStatCard* roles_ = nullptr;
  widgets::KDStatCard* permissions_ = nullptr;
  widgets::KDStatCard* system_ = nullptr;
  widgets::KDStatCard* custom_ = nullptr;
  bool opened_ = false;
};

}  // namespace kd::studio::views::roles
