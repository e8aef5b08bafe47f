/*
 * Builds the short rich-text summary of the signed-in account from the session's member and role
 * names, with fallback words where a value is missing.
 */
#include "studio/views/profile/account_summary.hpp"

#include <QStringList>

#include "core/session/session_manager.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"

namespace kd::studio::views::profile {

QString account_summary(const QString& user_label) {
  using common::rich_escape;
  using common::text_or;
  // Without a signed-in member an empty object stands in, so the lookups below fall to their
  // defaults.
  const kit::Json member = core::SessionManager::current_member().value_or(kit::Json::object());
  const kit::Json discord = member.value("discord", kit::Json::object());
  // value() throws on anything but an object, hence the check for a discord entry that is null.
  // Only a boolean true in linked shows the name; 1 or "true" counts as not linked.
  const kit::Json linked = discord.is_object() ? discord.value("linked", kit::Json()) : kit::Json();
  const QString discord_text = linked.is_boolean() && linked.get<bool>()
                                   ? text_or(discord, "username")
                                   : QStringLiteral("nicht verknüpft");
  const QString roles = widgets::user::session_role_names();
  const QStringList lines = {
      QStringLiteral("<b>") + rich_escape(text_or(member, "display_name", QStringLiteral("Gast"))) +
          QStringLiteral("</b>"),
      user_label + rich_escape(text_or(member, "username", QStringLiteral("guest"))),
      QStringLiteral("E-Mail: ") +
          rich_escape(text_or(member, "email", QStringLiteral("nicht hinterlegt"))),
      QStringLiteral("Rollen: ") + rich_escape(roles.isEmpty() ? QStringLiteral("Gast") : roles),
      QStringLiteral("Discord: ") + rich_escape(discord_text),
  };
  return lines.join(QStringLiteral("<br>"));
}

}  // namespace kd::studio::views::profile
