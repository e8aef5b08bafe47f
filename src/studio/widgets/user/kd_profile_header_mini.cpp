/*
 * Paints a rounded card with a vertical gradient and lays two centred labels over it, filled from
 * the session's current member and roles. The constructor builds the layout and ends in refresh(),
 * which overwrites both texts; nothing here listens for session changes, so the owner has to call
 * refresh() after one. The role line comes from a free function that the user panel calls too.
 */
#include "studio/widgets/user/kd_profile_header_mini.hpp"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>
#include <QStringList>
#include <QVBoxLayout>

#include <string>

#include "core/session/session_manager.hpp"

namespace kd::studio::widgets::user {

QString session_role_names() {
  QStringList names;
  // A role that is no object or has no "name" becomes an empty entry that keeps its place in the
  // join, and a name that is no string appears as its JSON text: {"name": "A"}, {} and {"name": 7}
  // give "A, , 7".
  for (const auto& role : core::SessionManager::current_roles()) {
    const kit::Json name = role.is_object() ? role.value("name", kit::Json()) : kit::Json();
    names << (name.is_string() ? QString::fromStdString(name.get<std::string>())
                               : QString::fromStdString(name.is_null() ? "" : name.dump()));
  }
  return names.join(QStringLiteral(", "));
}

KDProfileHeaderMini::KDProfileHeaderMini(QWidget* parent)
    : QWidget(parent), display_name_(new QLabel(this)), roles_(new QLabel(this)) {
  setMinimumHeight(145);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 18, 16, 18);
  column->setSpacing(10);
  column->addSpacing(16);
  // Names and roles come from the server: shown as written, never as markup.
  display_name_->setTextFormat(Qt::PlainText);
  roles_->setTextFormat(Qt::PlainText);
  display_name_->setAlignment(Qt::AlignCenter);
  display_name_->setStyleSheet(
      QStringLiteral("color: white; font-size: 22px; font-weight: bold; background: transparent;"));
  column->addWidget(display_name_);
  roles_->setWordWrap(true);
  roles_->setAlignment(Qt::AlignCenter);
  roles_->setContentsMargins(12, 0, 12, 0);
  roles_->setStyleSheet(
      QStringLiteral("color: #D7E6F6; font-size: 11px; font-weight: 500; padding-left: 8px; "
                     "padding-right: 8px; background: transparent;"));
  column->addWidget(roles_);
  column->addSpacing(18);
  refresh();
}

void KDProfileHeaderMini::refresh() {
  QString name;
  // Without a member, or when display_name is no string, the name stays empty and setText() clears
  // what an earlier session left.
  if (const auto member = core::SessionManager::current_member(); member && member->is_object()) {
    const kit::Json value = member->value("display_name", kit::Json());
    if (value.is_string()) name = QString::fromStdString(value.get<std::string>());
  }
  display_name_->setText(name);
  roles_->setText(session_role_names());
}

void KDProfileHeaderMini::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient ends at the current height, so it is built anew in each paint and follows a
  // resize; at 145 pixels the middle colour sits near 80.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0.0, QColor(QStringLiteral("#3498F7")));
  gradient.setColorAt(0.55, QColor(QStringLiteral("#246EA8")));
  gradient.setColorAt(1.0, QColor(QStringLiteral("#1F2935")));
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 14, 14);
  painter.fillPath(path, gradient);
}

}  // namespace kd::studio::widgets::user
