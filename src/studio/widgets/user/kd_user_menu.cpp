/*
 * Builds a frameless popup with the profile header on top and the action buttons below, logout set
 * apart by a thin line. A click runs the matching slot, which emits a request signal; the action
 * itself is left to whoever is connected. The header reads the session when the menu is
 * constructed and nothing here refreshes it later, so an owner that keeps the menu across a
 * session change calls header()->refresh().
 */
#include "studio/widgets/user/kd_user_menu.hpp"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

#include "studio/widgets/buttons/kd_secondary_button.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"

namespace kd::studio::widgets::user {

namespace {

QFrame* rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: #314354; border: none;"));
  return line;
}

}  // namespace

// Qt::Popup makes the frame a window of its own that closes on a press outside it; the parent
// still owns it.
KDUserMenu::KDUserMenu(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint),
      header_(new KDProfileHeaderMini(this)),
      profile_(new buttons::KDSecondaryButton(QStringLiteral("👤 Profil"), this)),
      settings_(new buttons::KDSecondaryButton(QStringLiteral("⚙ Einstellungen"), this)),
      lock_(new buttons::KDSecondaryButton(QStringLiteral("🔒 Studio sperren"), this)),
      logout_(new buttons::KDSecondaryButton(QStringLiteral("🚪 Abmelden"), this)) {
  setObjectName(QStringLiteral("UserMenu"));
  setFixedWidth(290);
  // The ID selector keeps background and border on the menu itself. A plain QFrame rule would also
  // reach the labels, since QLabel derives from QFrame.
  setStyleSheet(QStringLiteral(
      "#UserMenu { background: #1F2935; border: 1px solid #314354; border-radius: 14px; }"
      "#UserMenu QLabel { background: transparent; color: white; }"));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(42);
  shadow->setOffset(0, 10);
  shadow->setColor(QColor(0, 0, 0, 180));
  setGraphicsEffect(shadow);

  auto* column = new QVBoxLayout(this);
  // No margin at the top and sides lets the header fill the full width; the buttons get their
  // inset from the container's layout.
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(rule(this));
  auto* container = new QWidget(this);
  container->setObjectName(QStringLiteral("ButtonContainer"));
  container->setStyleSheet(QStringLiteral("#ButtonContainer { background: transparent; }"));
  auto* buttons = new QVBoxLayout(container);
  buttons->setContentsMargins(10, 10, 10, 10);
  buttons->setSpacing(6);
  buttons->addWidget(profile_);
  buttons->addWidget(settings_);
  buttons->addWidget(lock_);
  buttons->addSpacing(8);
  buttons->addWidget(rule(container));
  buttons->addSpacing(8);
  buttons->addWidget(logout_);
  column->addWidget(container);

  connect(profile_, &QPushButton::clicked, this, &KDUserMenu::open_profile);
  connect(settings_, &QPushButton::clicked, this, &KDUserMenu::open_settings);
  connect(lock_, &QPushButton::clicked, this, &KDUserMenu::lock_studio);
  connect(logout_, &QPushButton::clicked, this, &KDUserMenu::logout_user);
}

void KDUserMenu::open_profile() {
  // A directly connected slot runs inside the emit, so a dialog it opens would otherwise appear
  // while the popup is still up.
  hide();
  Q_EMIT profile_requested();
}

void KDUserMenu::open_settings() {
  hide();
  Q_EMIT settings_requested();
}

void KDUserMenu::lock_studio() {
  hide();
  Q_EMIT lock_requested();
}

void KDUserMenu::logout_user() {
  hide();
  Q_EMIT logout_requested();
}

}  // namespace kd::studio::widgets::user
