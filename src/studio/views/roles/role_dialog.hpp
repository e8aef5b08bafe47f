#pragma once

// The small dialog that creates a local role: name, description, icon ("🛡" unless changed) and a
// colour from the system colour chooser ("#2196F3" unless one is chosen).

#include <QDialog>
#include <QString>

#include <optional>

#include "kit/json.hpp"

class QLineEdit;
class QPushButton;
class QTextEdit;

namespace kd::studio::views::roles {

class RoleDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kDefaultIcon = "🛡";
  static constexpr const char* kDefaultColor = "#2196F3";

  explicit RoleDialog(QWidget* parent = nullptr);

  // name, description and icon trimmed (an empty icon gives "🛡"), color as "#rrggbb".
  kit::Json data() const;

  // Opens the colour chooser; a valid choice becomes the role's colour.
  void choose_color();

  QLineEdit* name_edit() const { return name_; }
  QTextEdit* description_edit() const { return description_; }
  QLineEdit* icon_edit() const { return icon_; }
  QPushButton* color_button() const { return color_button_; }
  QPushButton* create_button() const { return create_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  QLineEdit* name_ = nullptr;
  QTextEdit* description_ = nullptr;
  QLineEdit* icon_ = nullptr;
  QPushButton* color_button_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::optional<QString> color_;
};

}  // namespace kd::studio::views::roles
