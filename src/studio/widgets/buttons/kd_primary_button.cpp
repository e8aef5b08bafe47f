/*
 * Builds a blue push button whose look is set once, in the constructor, through a single style
 * sheet.
 */
#include "studio/widgets/buttons/kd_primary_button.hpp"

namespace kd::studio::widgets::buttons {

KDPrimaryButton::KDPrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(40);
  // Each state keeps a border of one pixel and changes colours only, so the button's size stays
  // the same on hover or press.
  setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #2AA9FF; color: white; border: 1px solid #43B7FF;"
      " border-radius: 8px; padding: 10px 18px; font-weight: 600; }"
      "QPushButton:hover { background-color: #43B7FF; border: 1px solid #67C6FF; }"
      "QPushButton:pressed { background-color: #1688DD; border: 1px solid #1688DD; }"
      "QPushButton:disabled { background-color: #32404E; border: 1px solid #32404E;"
      " color: #738496; }"));
}

}  // namespace kd::studio::widgets::buttons
