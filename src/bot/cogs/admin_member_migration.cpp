/*
 * Lets an administrator pick an existing role and stores its id as the `member_role` setting,
 * redrawing one message at each step. The start button calls analyze, the select built there calls
 * confirm, and the button built by confirm calls finish. Steps that move on swap the items through
 * replace_items first and then send the new embed through show. The choice travels from confirm to
 * finish in role_id_. Each step asks the interaction for its guild again, so a role that has
 * vanished from it by then is refused.
 */
#include "bot/cogs/admin_member_migration.hpp"

#include <exception>
#include <string>
#include <utility>

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/cogs/member_role_select.hpp"
#include "bot/cogs/settings_values.hpp"
#include "bot/migration/member_migration.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::cogs {

namespace {

constexpr const char* kTitle = "👥 Mitgliedermigration";
constexpr const char* kRoleGone =
    "Die gewählte Rolle existiert nicht mehr. Es wurde nichts gespeichert.";

// Serves as the back and the cancel button alike. Leaving needs no undo, since the steps before
// finish change nothing outside this view.
std::shared_ptr<ui::KavoButton> back_button(const char* label, const char* emoji) {
  return ui::KavoButton::make({.label = label, .emoji = emoji, .callback = &back_to_dashboard});
}

// Scans guild.members once, so the result covers just the members this guild object holds: with
// three members listed, two of them having the role, it returns 2.
std::size_t holders(const discord::Guild& guild, discord::Snowflake role_id) {
  std::size_t count = 0;
  for (const discord::Member& member : guild.members) {
    if (member.has_role(role_id)) ++count;
  }
  return count;
}

}  // namespace

// Sets only the items. show cannot be used in a constructor, because shared_from_this needs a
// shared_ptr that already owns the view.
AdminMemberMigrationView::AdminMemberMigrationView() {
  replace_items(
      {ui::KavoButton::make({.label = "🔍 Analyse starten",
                             .emoji = "🔍",
                             .callback = [this](discord::Interaction& i) { analyze(i); }}),
       back_button("◀ Zurück", "⬅️")});
}

// Draws the start page alone, with fixed texts, which is why the guild is ignored. The later steps
// build their own embeds and hand them to show.
discord::Embed AdminMemberMigrationView::build_embed(const std::optional<discord::Guild>&) {
  discord::Embed embed = ui::KavoDrellEmbed::info(
      kTitle,
      "Mit diesem Assistenten können Mitglieder und Rollen sicher auf den Hauptserver übernommen "
      "werden.\n\n"
      "Der Wizard führt Schritt für Schritt durch den gesamten Vorgang.");
  embed.add_field("👤 Mitglieder", "Noch nicht analysiert.", true);
  embed.add_field("🎭 Rollen", "Noch nicht analysiert.", true);
  embed.add_field("📊 Status", "Bereit.", true);
  return embed;
}

void AdminMemberMigrationView::replace_items(std::vector<std::shared_ptr<discord::Item>> items) {
  // Must run before clear_items, which would leave nothing to keep. The assignment also releases
  // the items retired one step earlier, so at most one old set is held.
  retired_ = children();
  clear_items();
  for (auto& item : items) add_item(std::move(item));
}

// Sends this same view again, so the edited message carries whatever items replace_items has just
// set; calling show first would send the old buttons with the new text.
void AdminMemberMigrationView::show(discord::Interaction& interaction, discord::Embed embed) {
  discord::MessageEdit edit;
  edit.embeds = std::vector<discord::Embed>{std::move(embed)};
  edit.view = shared_from_this();
  interaction.response().edit_message(std::move(edit));
}

void AdminMemberMigrationView::analyze(discord::Interaction& interaction) {
  const std::optional<discord::Guild> guild = interaction.guild();
  // Without a guild the census stays empty, so that case shares the branch for a guild that offers
  // no suitable role.
  const auto census = guild ? migration::MemberMigration::analyze_roles(*guild)
                            : std::vector<migration::RoleCensusEntry>{};
  std::vector<std::shared_ptr<discord::Item>> items;
  std::string description;
  if (census.empty()) {
    // Discord refuses a select without options.
    description =
        "Auf diesem Server gibt es keine Rolle, die als Mitgliederrolle übernommen werden kann.\n\n"
        "Lege zuerst eine Rolle an, die nicht von einer Integration verwaltet wird.";
  } else {
    // The callback captures the bare view pointer and receives the chosen role id, which confirm
    // checks against the guild instead of relying on the census taken here.
    items.push_back(std::make_shared<MemberRoleSelect>(
        census, [this](discord::Interaction& i, discord::Snowflake id) { confirm(i, id); }));
    description =
        "Bitte wähle die bestehende Mitgliederrolle aus.\n\n"
        "KavoDrell Core übernimmt diese anschließend als offizielle Mitgliederrolle.";
  }
  // Added in both branches, so the page without a select still has a way out.
  items.push_back(back_button("◀ Zurück", "⬅️"));
  replace_items(std::move(items));
  show(interaction, ui::KavoDrellEmbed::info(kTitle, std::move(description)));
}

void AdminMemberMigrationView::confirm(discord::Interaction& interaction,
                                       discord::Snowflake role_id) {
  const std::optional<discord::Guild> guild = interaction.guild();
  // The pointer refers into the local guild, so guild has to stay alive for as long as role is
  // used below.
  const discord::Role* role = guild ? guild->get_role(role_id) : nullptr;
  // Returns before any item is replaced, leaving the select in place for another choice.
  if (role == nullptr) return ui::notify.error(interaction, kRoleGone);
  // Stored only once the role has been found, so a failed choice does not overwrite an earlier
  // valid one.
  role_id_ = role_id;
  replace_items({ui::KavoButton::make({.label = "✅ Übernehmen",
                                       .emoji = "✅",
                                       .callback = [this](discord::Interaction& i) { finish(i); }}),
                 back_button("❌ Abbrechen", "❌")});
  discord::Embed embed = ui::KavoDrellEmbed::info(
      kTitle, "Bitte bestätige die Übernahme der bestehenden Mitgliederrolle.");
  embed.add_field("👥 Mitgliederrolle", role->name, true);
  embed.add_field("👤 Mitglieder", std::to_string(holders(*guild, role_id)), true);
  embed.add_field("⚠ Hinweis",
                  "Diese Rolle wird künftig für\n• Verify\n• Mitgliederstatus\n• Statistiken\n"
                  "verwendet.",
                  false);
  show(interaction, std::move(embed));
}

void AdminMemberMigrationView::finish(discord::Interaction& interaction) {
  const std::optional<discord::Guild> guild = interaction.guild();
  // Looks the role up a second time because it can be deleted between the two clicks. A missing
  // guild, an unset role_id_ and an unknown id all end in nullptr and the same answer.
  const discord::Role* role = guild && role_id_ ? guild->get_role(*role_id_) : nullptr;
  if (role == nullptr) return ui::notify.error(interaction, kRoleGone);
  try {
    // The setting is text, so a role with the id 123 is stored as "123".
    store_settings({{"member_role", std::to_string(role->id)}});
  } catch (const std::exception&) {
    // The page is still unchanged here, so the confirm button remains and the step can be tried
    // again.
    return ui::notify.error(interaction, "Die Mitgliederrolle konnte nicht gespeichert werden.");
  }
  const std::string name = role->name;
  // Runs only after the setting is stored; from here the confirm button is gone and the way back
  // is the single item left.
  replace_items({back_button("⬅ Zurück", "⬅️")});
  discord::Embed embed = ui::KavoDrellEmbed::success(
      "🎉 Mitgliedermigration abgeschlossen",
      "KavoDrell Core verwendet ab sofort die bestehende Mitgliederrolle.");
  embed.add_field("👥 Mitgliederrolle", name, true);
  embed.add_field("✅ Status", "Übernommen", true);
  embed.add_field("🛡 Verify", "Bereit", true);
  embed.add_field("🚀 Nächster Schritt",
                  "Das Verify-System ist jetzt bereit.\n\n"
                  "Nach einem erfolgreichen Test kann der bisherige Moderationsbot vom Server "
                  "entfernt werden.",
                  false);
  show(interaction, std::move(embed));
}

}  // namespace kd::bot::cogs
