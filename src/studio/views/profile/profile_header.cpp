#include "studio/views/profile/profile_header.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/session/session_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/badges/kd_role_badge.hpp"
#include "studio/widgets/user/kd_avatar.hpp"

namespace kd::studio::views::profile {

ProfileHeader::ProfileHeader(QWidget* parent) : QWidget(parent) {
  using common::plain_label;
  using common::text_or;
  const kit::Json member = core::SessionManager::current_member().value_or(kit::Json::object());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  avatar_ = new widgets::user::KDAvatar(member, 110, this);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);

  display_name_ = plain_label(text_or(member, "display_name"), this);
  display_name_->setObjectName(QStringLiteral("ProfileName"));
  display_name_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
  column->addWidget(display_name_, 0, Qt::AlignHCenter);

  username_ = plain_label(QStringLiteral("@") + text_or(member, "username"), this);
  username_->setStyleSheet(QStringLiteral("font-size: 12px; color: #B7CBDD;"));
  column->addWidget(username_, 0, Qt::AlignHCenter);

  badges_ = new QWidget(this);
  auto* badge_row = new QHBoxLayout(badges_);
  badge_row->setContentsMargins(0, 4, 0, 4);
  badge_row->setSpacing(6);
  for (const core::RoleObject& role : core::SessionManager::current_roles()) {
    badge_row->addWidget(new widgets::badges::KDRoleBadge(role, badges_));
  }
  column->addWidget(badges_, 0, Qt::AlignHCenter);

  auto* motto = plain_label(QStringLiteral("Kindness Carries Far"), this);
  motto->setStyleSheet(QStringLiteral("font-size: 12px; font-style: italic;"));
  column->addWidget(motto, 0, Qt::AlignHCenter);

  const QString created = common::date_text(member.value("created_at", kit::Json()));
  member_since_ = plain_label(QStringLiteral("Mitglied seit: ") +
                                  (created.isEmpty() ? QStringLiteral("nicht verfügbar") : created),
                              this);
  member_since_->setStyleSheet(QStringLiteral("font-size: 12px;"));
  column->addWidget(member_since_, 0, Qt::AlignHCenter);

  // Date, "T", hours and minutes, as the server wrote them.
  const QString login = common::cell_text(member.value("last_login", kit::Json())).left(16);
  if (!login.isEmpty()) {
    last_login_ = plain_label(QStringLiteral("Letzter Login: ") + login, this);
    last_login_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(last_login_, 0, Qt::AlignHCenter);
  }
}

}  // namespace kd::studio::views::profile
