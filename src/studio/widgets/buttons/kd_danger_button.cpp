/*
 * Builds a red push button whose constructor fixes the cursor, the minimum height and the colours
 * of each state.
 */
#include "studio/widgets/buttons/kd_danger_button.hpp"

namespace kd::studio::widgets::buttons {

KDDangerButton::KDDangerButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(40);
  // Without the disabled rule, the base rule's red would also be drawn on a disabled button.
  setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #D32F2F; color: white; border: none; border-radius: 10px;"
      " padding-left: 16px; padding-right: 16px; font-weight: bold; }"
      "QPushButton:hover { background-color: #E53935; }"
      "QPushButton:pressed { background-color: #B71C1C; }"
      "QPushButton:disabled { background-color: #6D4C41; color: #BCAAA4; }"));
}

}  // namespace kd::studio::widgets::buttons
