/*
 * Stacks the member's picture, names, role badges, motto and dates in one centred column, filled
 * once from the session. Each text line starts in white with a dark halo. The lines from the motto
 * downwards are also kept in a list with their colourless style, so that set_on_picture can switch
 * them between the light look and the theme's colour; the names above them stay white in both
 * cases.
 */
#include "studio/views/profile/profile_header.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/session/session_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/badges/kd_role_badge.hpp"
#include "studio/widgets/user/kd_avatar.hpp"

namespace kd::studio::views::profile {

namespace {

// Light text with a dark halo, for the lines on the page's blue band or the member's picture.
void set_light(QLabel* label, const QString& style, bool light) {
  // The colour is appended, so the style passed in must end with a semicolon: "font-size: 12px;"
  // becomes "font-size: 12px; color: white;".
  label->setStyleSheet(light ? style + QStringLiteral(" color: white;") : style);
  // The halo is disabled rather than removed, so a later switch back to light text finds it again.
  if (label->graphicsEffect() != nullptr) label->graphicsEffect()->setEnabled(light);
}

QLabel* header_label(const QString& text, const QString& style, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setStyleSheet(style + QStringLiteral(" color: white;"));
  // The label takes ownership of the effect and deletes it, so nothing else has to keep it.
  auto* halo = new QGraphicsDropShadowEffect(label);
  halo->setBlurRadius(8);
  halo->setOffset(0, 1);
  halo->setColor(QColor(0, 0, 0, 190));
  label->setGraphicsEffect(halo);
  return label;
}

}  // namespace

ProfileHeader::ProfileHeader(QWidget* parent) : QWidget(parent) {
  using common::text_or;
  const kit::Json member = core::SessionManager::current_member().value_or(kit::Json::object());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  avatar_ = new widgets::user::KDAvatar(member, 110, this);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);

  display_name_ =
      header_label(text_or(member, "display_name"),
                   QStringLiteral("font-size: 24px; font-weight: bold; color: white;"), this);
  column->addWidget(display_name_, 0, Qt::AlignHCenter);

  username_ = header_label(QStringLiteral("@") + text_or(member, "username"),
                           QStringLiteral("font-size: 12px;"), this);
  column->addWidget(username_, 0, Qt::AlignHCenter);

  badges_ = new QWidget(this);
  auto* badge_row = new QHBoxLayout(badges_);
  badge_row->setContentsMargins(0, 4, 0, 4);
  badge_row->setSpacing(6);
  for (const core::RoleObject& role : core::SessionManager::current_roles()) {
    badge_row->addWidget(new widgets::badges::KDRoleBadge(role, badges_));
  }
  column->addWidget(badges_, 0, Qt::AlignHCenter);

  const QString motto_style = QStringLiteral("font-size: 12px; font-style: italic;");
  QLabel* motto = header_label(QStringLiteral("Kindness Carries Far"), motto_style, this);
  column->addWidget(motto, 0, Qt::AlignHCenter);
  // The style is stored as it was before header_label added the white; taking it back from the
  // label would keep the white for good.
  lower_lines_.emplace_back(motto, motto_style);

  const QString created = common::date_text(member.value("created_at", kit::Json()));
  const QString small = QStringLiteral("font-size: 12px;");
  member_since_ =
      header_label(QStringLiteral("Mitglied seit: ") +
                       (created.isEmpty() ? QStringLiteral("nicht verfügbar") : created),
                   small, this);
  column->addWidget(member_since_, 0, Qt::AlignHCenter);
  lower_lines_.emplace_back(member_since_, small);

  // Date, "T", hours and minutes, as the server wrote them.
  const QString login = common::cell_text(member.value("last_login", kit::Json())).left(16);
  // Sixteen characters are ten for the date, one for the "T" and five for hours and minutes, so
  // seconds and zone are cut off. An empty text adds no line at all, whereas a missing creation
  // date above still gets one.
  if (!login.isEmpty()) {
    last_login_ = header_label(QStringLiteral("Letzter Login: ") + login, small, this);
    column->addWidget(last_login_, 0, Qt::AlignHCenter);
    lower_lines_.emplace_back(last_login_, small);
  }
}

// Can be called repeatedly: the sheet is rebuilt from the stored style each time, so colours do
// not pile up. The labels are children of this header, which keeps the stored pointers valid.
void ProfileHeader::set_on_picture(bool on_picture) {
  for (const auto& [label, style] : lower_lines_) set_light(label, style, on_picture);
}

}  // namespace kd::studio::views::profile
