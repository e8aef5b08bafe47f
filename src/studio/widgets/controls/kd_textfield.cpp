/*
 * Prepares a line edit with a hint shown while it is empty and a 40-pixel minimum height.
 */
#include "studio/widgets/controls/kd_textfield.hpp"

namespace kd::studio::widgets::controls {

KDTextField::KDTextField(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  setMinimumHeight(40);
  setObjectName(QStringLiteral("KDTextField"));
}

}  // namespace kd::studio::widgets::controls
