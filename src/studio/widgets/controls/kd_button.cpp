/*
 * Builds push buttons whose look is chosen by a style name. The base class sets cursor, minimum
 * size and object name, then turns the name into a complete style sheet; the three derived classes
 * differ only in the name they pass. Every sheet ends with the same shared rule for the disabled
 * state.
 */
#include "studio/widgets/controls/kd_button.hpp"

namespace kd::studio::widgets::controls {

namespace {

// A button that is off looks off: its own sheet would otherwise draw it as usable (a card's
// actions while its record is being saved).
const QString& disabled_rule() {
  // Built on the first call and shared by all later ones, so returning a reference is valid.
  static const QString rule = QStringLiteral(
      "QPushButton:disabled { background-color: #262B31; color: #6E7883;"
      " border: 1px solid #363C45; }");
  return rule;
}

// Names are compared exactly, including case. Everything other than "secondary" and "danger" falls
// through to the blue look, so "primary", an empty name and "Danger" all give the same sheet.
QString style_sheet(const QString& style) {
  if (style == QLatin1String("secondary")) {
    return QStringLiteral(
               "QPushButton { background-color: #2E343C; color: white; border: 1px solid #424A55;"
               " border-radius: 10px; font-size: 14px; padding: 8px 20px; }"
               "QPushButton:hover { border: 1px solid #4FC3F7; }"
               "QPushButton:pressed { background-color: #373E48; }") +
           disabled_rule();
  }
  if (style == QLatin1String("danger")) {
    return QStringLiteral(
               "QPushButton { background-color: #D94C4C; color: white; border: none;"
               " border-radius: 10px; font-size: 14px; font-weight: bold; padding: 8px 20px; }"
               "QPushButton:hover { background-color: #EB5E5E; }") +
           disabled_rule();
  }
  return QStringLiteral(
             "QPushButton { background-color: #4FC3F7; color: white; border: none;"
             " border-radius: 10px; font-size: 14px; font-weight: bold; padding: 8px 20px; }"
             "QPushButton:hover { background-color: #68D0FF; }"
             "QPushButton:pressed { background-color: #35B8EB; }") +
         disabled_rule();
}

}  // namespace

KDButton::KDButton(const QString& text, QWidget* parent, const QString& style)
    : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(42);
  setMinimumWidth(130);
  setObjectName(QStringLiteral("KDButton"));
  apply_style(style);
}

// Replaces the whole sheet, so nothing of an earlier style remains; cursor and minimum size are
// set elsewhere and stay.
void KDButton::apply_style(const QString& style) { setStyleSheet(style_sheet(style)); }

KDPrimaryButton::KDPrimaryButton(const QString& text, QWidget* parent)
    : KDButton(text, parent, QStringLiteral("primary")) {}

KDSecondaryButton::KDSecondaryButton(const QString& text, QWidget* parent)
    : KDButton(text, parent, QStringLiteral("secondary")) {}

KDDangerButton::KDDangerButton(const QString& text, QWidget* parent)
    : KDButton(text, parent, QStringLiteral("danger")) {}

}  // namespace kd::studio::widgets::controls
