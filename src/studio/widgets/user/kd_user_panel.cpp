/*
 * Shows a clickable row with avatar, name, roles and an arrow, filled from the session.
 * Construction reads the member once for the avatar and then calls refresh(), which reads it again
 * for the labels. A mouse press and show_menu() end in the same signal, so code can ask for the
 * menu just as a click does.
 */
#include "studio/widgets/user/kd_user_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <string>

#include "core/session/session_manager.hpp"
#include "studio/widgets/user/kd_avatar.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"

namespace kd::studio::widgets::user {

namespace {

kit::Json current_member_record() {
  const auto member = core::SessionManager::current_member();
  // A missing member becomes a null record, which shown_name() turns into the guest name.
  return member ? *member : kit::Json();
}

QString shown_name(const kit::Json& member) {
  // The first non-empty string wins: an empty display_name with the username "u1" gives "u1".
  for (const char* key : {"display_name", "username"}) {
    const kit::Json value = member.is_object() ? member.value(key, kit::Json()) : kit::Json();
    if (value.is_string() && !value.get<std::string>().empty()) {
      return QString::fromStdString(value.get<std::string>());
    }
  }
  return QStringLiteral("Gast");
}

}  // namespace

KDUserPanel::KDUserPanel()
    : avatar_(new KDAvatar(current_member_record(), 46, this)),
      name_(new QLabel(this)),
      role_(new QLabel(this)) {
  setObjectName(QStringLiteral("UserPanel"));
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint on enter and leave, which the :hover rule below depends on.
  setAttribute(Qt::WA_Hover);
  setStyleSheet(
      QStringLiteral("#UserPanel { border-radius: 10px; }"
                     "#UserPanel:hover { background: #253341; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(12);
  row->addWidget(avatar_);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  // Names and roles come from the server: shown as written, never as markup.
  name_->setTextFormat(Qt::PlainText);
  role_->setTextFormat(Qt::PlainText);
  name_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
  role_->setStyleSheet(QStringLiteral("color: #9FB4C7; font-size: 11px;"));
  column->addWidget(name_);
  column->addWidget(role_);
  row->addLayout(column);
  row->addStretch();
  auto* arrow = new QLabel(QStringLiteral("▼"), this);
  arrow->setStyleSheet(QStringLiteral("color: #9FB4C7; font-size: 11px;"));
  row->addWidget(arrow);
  refresh();
}

void KDUserPanel::show_menu() { Q_EMIT menu_requested(); }

void KDUserPanel::refresh() {
  name_->setText(shown_name(current_member_record()));
  role_->setText(session_role_names());
}

void KDUserPanel::mousePressEvent(QMouseEvent* event) {
  // Any mouse button counts, on press rather than release. The base call follows, so a directly
  // connected slot must not delete the panel.
  Q_EMIT menu_requested();
  QFrame::mousePressEvent(event);
}

}  // namespace kd::studio::widgets::user
