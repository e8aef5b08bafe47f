#pragma once

// The role page's editor: the selected role's name and description and the whole local
// permission catalogue as check boxes grouped by category. Saving writes the role and replaces
// its permission set in one transaction; a database error shows the warning "Rollen" and
// changes nothing.

#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "kit/json.hpp"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace kd::studio::views::roles {

class RoleEditor final : public QWidget {
  Q_OBJECT
 public:
  explicit RoleEditor(QWidget* parent = nullptr);

  // Shows the role and its permissions; when the database cannot be read the editor stays as it
  // was.
  void set_role(const kit::Json& role);
  // Back to "Keine Rolle ausgewählt".
  void clear_role();
  // Rebuilds the category cards and check boxes for the role; false (after the warning) when the
  // database cannot be read.
  bool load_permissions();
  // Writes name and description (trimmed) with the icon and colour unchanged, then the ticked
  // permissions in catalogue order. Nothing without a role. Afterwards the editor holds the role
  // as stored and tells saved().
  void save();

  const std::optional<kit::Json>& role() const { return role_; }
  // The check boxes by permission id.
  const std::map<std::int64_t, QCheckBox*>& checkboxes() const { return checkboxes_; }
  const std::vector<QFrame*>& category_cards() const { return category_cards_; }
  QLabel* title_label() const { return title_; }
  QLineEdit* name_edit() const { return name_; }
  QTextEdit* description_edit() const { return description_; }
  QPushButton* save_button() const { return save_; }

 Q_SIGNALS:
  // The role as it was stored by a save.
  void saved(const kd::kit::Json& role);

 private:
  void warn(const QString& lead, const QString& error);

  std::optional<kit::Json> role_;
  std::map<std::int64_t, QCheckBox*> checkboxes_;
  // The permission ids in catalogue order.
  std::vector<std::int64_t> order_;
  std::vector<QFrame*> category_cards_;
  QLabel* title_ = nullptr;
  QLineEdit* name_ = nullptr;
  QTextEdit* description_ = nullptr;
  QVBoxLayout* categories_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace kd::studio::views::roles
