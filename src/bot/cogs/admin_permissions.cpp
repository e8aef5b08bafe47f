/*
 * Manages the role lists behind the bot's permissions. The first page is driven by a fixed table:
 * each row gives a button that opens the page of its list and a field with the number of entries.
 * A list's page builds its components together with its embed, since the offered roles depend on
 * the guild. Adding or removing writes to the permission manager first and then refreshes with a
 * new page, which reads the list again.
 */
#include "bot/cogs/admin_permissions.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/navigation/router.hpp"
#include "bot/permissions/config.hpp"
#include "bot/permissions/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "bot/ui/role_options.hpp"
#include "bot/ui/selects.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

namespace {

// `key` names the list in the permission manager, `title` heads the list's own page, `button` and
// `emoji` make up the component that opens it, and `field` names its count on the first page.
struct RoleList {
  std::string_view key;
  const char* title;
  const char* button;
  const char* emoji;
  const char* field;
};

// The order of the rows is the order of both the buttons and the fields.
constexpr RoleList kLists[] = {
    {permissions::ADMIN_ROLES, "👑 Administratorrollen", "Administratorrollen", "👑",
     "👑 Administrator"},
    {permissions::MODERATOR_ROLES, "🛡️ Moderatorrollen", "Moderatorrollen", "🛡️",
     "🛡️ Moderatoren"},
    {permissions::TEAM_ROLES, "👥 Teamrollen", "Teamrollen", "👥", "👥 Team"},
};

// The list is read anew on each call, so a page built after a change shows that change.
std::vector<discord::Snowflake> listed(std::string_view key) {
  return permissions::listed_role_ids(permissions::PermissionManager().get_roles(key));
}

// The listed roles that still exist in the guild, highest position first.
std::vector<const discord::Role*> existing_roles(const discord::Guild& guild,
                                                 const std::vector<discord::Snowflake>& ids) {
  // The map spares a search through the guild's roles for each id. Its pointers lead into
  // guild.roles, so the result is valid only as long as that guild lives unchanged.
  std::unordered_map<discord::Snowflake, const discord::Role*> by_id;
  by_id.reserve(guild.roles.size());
  for (const auto& role : guild.roles) by_id.emplace(role.id, &role);
  std::vector<const discord::Role*> roles;
  for (const discord::Snowflake id : ids) {
    if (auto it = by_id.find(id); it != by_id.end()) roles.push_back(it->second);
  }
  // Discord ranks a role higher the greater its position; roles of equal position keep their order
  // from the list.
  std::stable_sort(roles.begin(), roles.end(), [](const discord::Role* a, const discord::Role* b) {
    return a->position > b->position;
  });
  return roles;
}

}  // namespace

AdminPermissionsView::AdminPermissionsView() {
  for (const RoleList& list : kLists) {
    // The callback copies the table row, and the key, a string_view, becomes a string that the
    // opened page can own.
    add_item(ui::KavoButton::make(
        {.label = list.button, .emoji = list.emoji, .callback = [list](discord::Interaction& i) {
           router.open(
               i, std::make_shared<AdminPermissionRolesView>(std::string(list.key), list.title));
         }}));
  }
  add_item(
      ui::KavoButton::make({.label = "Zurück", .emoji = "⬅️", .callback = &back_to_dashboard}));
}

discord::Embed AdminPermissionsView::build_embed(const std::optional<discord::Guild>&) {
  const permissions::PermissionManager manager;
  discord::Embed embed = ui::KavoDrellEmbed::info(
      "🔐 Berechtigungen", "Verwalte hier die globalen Berechtigungen von KavoDrell Core.");
  for (const RoleList& list : kLists) {
    // Every entry counts, also the ids of roles deleted meanwhile.
    embed.add_field(list.field, std::to_string(manager.get_roles(list.key).size()) + " Rollen",
                    false);
  }
  return embed;
}

AdminPermissionRolesView::AdminPermissionRolesView(std::string list_key, std::string title)
    : list_key_(std::move(list_key)), title_(std::move(title)) {}

// Gives the router a new page for the same list, whose components and text come from the list as
// it is after a change.
std::shared_ptr<AdminPermissionRolesView> AdminPermissionRolesView::again() const {
  return std::make_shared<AdminPermissionRolesView>(list_key_, title_);
}

discord::Embed AdminPermissionRolesView::build_embed(const std::optional<discord::Guild>& guild) {
  const std::vector<discord::Snowflake> ids = listed(list_key_);
  // Without a guild the reference binds to this empty one, so no listed role is found and the code
  // below needs no special case.
  const discord::Guild none;
  const discord::Guild& roles_of = guild ? *guild : none;

  // The embed can be built more than once for the same page; without clearing, each time would add
  // the selects and buttons again.
  clear_items();
  add_item(std::make_shared<ui::RoleSelect>(
      [this](discord::Interaction& i, const std::vector<discord::Role>& roles) {
        if (!roles.empty()) add(i, roles.front());
      },
      "➕ Rolle hinzufügen..."));
  std::vector<discord::SelectOption> options = ui::RoleOptionBuilder::build(roles_of, ids);
  // Discord refuses a select with more than 25 options. Of 30 roles the last five are left out
  // here and move up once others are removed.
  if (options.size() > discord::limits::kSelectOptions) {
    options.resize(discord::limits::kSelectOptions);  // the highest roles
  }
  add_item(std::make_shared<ui::StringSelect>(
      [this](discord::Interaction& i, const std::vector<std::string>& values) {
        if (!values.empty()) remove(i, values.front());
      },
      std::move(options), "🗑 Rolle entfernen..."));
  add_item(ui::KavoButton::make(
      {.label = "🔄 Aktualisieren",
       .callback = [this](discord::Interaction& i) { router.refresh(i, again()); }}));
  add_item(ui::KavoButton::make({.label = "⬅ Zurück", .callback = [](discord::Interaction& i) {
                                   router.open(i, std::make_shared<AdminPermissionsView>());
                                 }}));

  // Tested only after the components are in place, so that an empty list still offers the select
  // for adding a role and the way back.
  if (ids.empty()) {
    return ui::KavoDrellEmbed::info(title_,
                                    "Noch keine Rollen konfiguriert.\n\n"
                                    "Nutze das Auswahlfeld oben, um Rollen hinzuzufügen.");
  }
  std::string description;
  std::size_t length = 0;
  for (const discord::Role* role : existing_roles(roles_of, ids)) {
    // The line break leads each line but the first, so the text never ends with an empty line.
    std::string line = (description.empty() ? "" : "\n") + std::string("• ") + role->mention();
    const std::size_t line_length = kit::code_point_length(line);
    // Lengths count code points, not bytes, as the bullet alone takes three bytes in UTF-8. The 2
    // reserves room for the closing break and ellipsis. With Discord's limit of 4096 and 4090
    // used, a line of 30 gives 4122, so the list ends at 4092.
    if (length + line_length + 2 > discord::limits::kEmbedDescription) {
      description += "\n…";
      break;
    }
    description += line;
    length += line_length;
  }
  return ui::KavoDrellEmbed::info(title_, std::move(description));
}

void AdminPermissionRolesView::add(discord::Interaction& interaction, const discord::Role& role) {
  // A false result is taken as a role already in the list; the page is then left as it is.
  if (!permissions::PermissionManager().add_role(list_key_, role.id)) {
    return ui::notify.warning(interaction,
                              "Die Rolle **" + role.name + "** ist bereits eingetragen.");
  }
  router.refresh(
      interaction, again(),
      Notification::success("Die Rolle **" + role.name + "** wurde erfolgreich hinzugefügt."));
}

void AdminPermissionRolesView::remove(discord::Interaction& interaction, const std::string& value) {
  // This value stands for an empty list and not for a role, so it is answered before the text is
  // read as an id.
  if (value == ui::RoleOptionBuilder::NONE) {
    return ui::notify.info(interaction, "Zurzeit sind keine Rollen zum Entfernen vorhanden.");
  }
  discord::Snowflake id = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
  // The whole text has to be one number in range: "123x" stops before its end and a too large
  // number sets the error, and both are ignored without touching the list.
  if (error != std::errc() || end != value.data() + value.size()) return;
  const std::optional<discord::Guild> guild = interaction.guild();
  const discord::Role* role = guild ? guild->get_role(id) : nullptr;
  // A role deleted meanwhile is taken out by its id.
  const std::string name = role != nullptr ? "**" + role->name + "**" : "mit der ID " + value;
  // The removal needs just the id, so it does not depend on whether the guild or the role was
  // found above.
  permissions::PermissionManager().remove_role(list_key_, id);
  router.refresh(interaction, again(),
                 Notification::success("Die Rolle " + name + " wurde erfolgreich entfernt."));
}

}  // namespace kd::bot::cogs
