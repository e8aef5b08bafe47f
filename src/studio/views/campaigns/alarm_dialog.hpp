#pragma once

// "Rollenbezogenen Hinweis anlegen": a notice of the operations centre directed at roles. Each
// field is named after its row label; the form accepts any input and the server decides.

#include <QStringList>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::campaigns::operations {

class AlarmDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The levels of a notice, in the order offered.
  static const QStringList& LEVELS();
  static constexpr const char* DEFAULT_TARGET_ROLES = "admin, board, moderator";

  explicit AlarmDialog(QWidget* parent = nullptr);

  // level, title, detail, category and reference as entered; target_roles as the list of the
  // entries separated by commas or line breaks.
  kit::Json payload() const override;

 private:
  QComboBox* level_ = nullptr;
  QLineEdit* title_ = nullptr;
  QPlainTextEdit* detail_ = nullptr;
  QLineEdit* category_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QLineEdit* target_roles_ = nullptr;
};

}  // namespace kd::studio::views::campaigns::operations
