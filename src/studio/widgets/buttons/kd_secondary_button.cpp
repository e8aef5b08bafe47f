/*
 * Builds a dark, left-aligned push button that stretches across the width its layout offers, with
 * its look set once in the constructor.
 */
#include "studio/widgets/buttons/kd_secondary_button.hpp"

#include <QFont>
#include <QSizePolicy>

namespace kd::studio::widgets::buttons {

KDSecondaryButton::KDSecondaryButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(44);
  // Takes up spare width but keeps the height of its size hint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont medium = font();
  medium.setPointSize(10);
  medium.setWeight(QFont::Medium);
  // The sheet below names no font property, so size and weight come from here.
  setFont(medium);
  setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #1B2635; color: white; border: 1px solid #2B3B4F;"
      " border-radius: 8px; padding: 10px 18px; text-align: left; }"
      "QPushButton:hover { background-color: #223246; border: 1px solid #2AA9FF; }"
      "QPushButton:pressed { background-color: #16212E; }"
      "QPushButton:disabled { background-color: #1A222D; color: #738496;"
      " border: 1px solid #2B3B4F; }"));
}

}  // namespace kd::studio::widgets::buttons
