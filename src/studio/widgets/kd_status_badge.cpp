/*
 * Turns a colour key into a hex background once, in the constructor, and writes it into the
 * label's style sheet, so a later setText() keeps the colour.
 */
#include "studio/widgets/kd_status_badge.hpp"

namespace kd::studio::widgets {

// Keys must match exactly: "Red" or an empty key falls through to #1ABC9C.
QString KDStatusBadge::background_for(const QString& color) {
  if (color == QLatin1String("red")) return QStringLiteral("#E74C3C");
  if (color == QLatin1String("orange")) return QStringLiteral("#F39C12");
  if (color == QLatin1String("blue")) return QStringLiteral("#4FC3F7");
  if (color == QLatin1String("gray")) return QStringLiteral("#7F8C8D");
  return QStringLiteral("#1ABC9C");
}

KDStatusBadge::KDStatusBadge(const QString& text, const QString& color, QWidget* parent)
    : QLabel(text, parent) {
  setAlignment(Qt::AlignCenter);
  setStyleSheet(QStringLiteral("background-color: %1; color: white; border-radius: 10px;"
                               " padding: 4px 12px; font-weight: bold;")
                    .arg(background_for(color)));
}

}  // namespace kd::studio::widgets
