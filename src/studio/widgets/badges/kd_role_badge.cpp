/*
 * Turns a role record into a pill-shaped label, reading each field through one helper that gives
 * empty text for a missing or null value or for a record that is no object.
 */
#include "studio/widgets/badges/kd_role_badge.hpp"

namespace kd::studio::widgets::badges {

namespace {
QString text_member(const core::RoleObject& role, const char* key) {
  if (!role.is_object()) return {};
  const auto it = role.find(key);
  if (it == role.end() || it->is_null()) return {};
  return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}
}  // namespace

KDRoleBadge::KDRoleBadge(const core::RoleObject& role, QWidget* parent) : QLabel(parent) {
  // Set before the text, so that markup in a role name shows literally.
  setTextFormat(Qt::PlainText);
  setText(text_member(role, "icon") + QLatin1Char(' ') + text_member(role, "name"));
  setAlignment(Qt::AlignCenter);
  setStyleSheet(QStringLiteral("background-color: %1; color: white; border-radius: 8px;"
                               " padding: 3px 8px; font-size: 10px; font-weight: bold;")
                    .arg(text_member(role, "color")));
}

}  // namespace kd::studio::widgets::badges
