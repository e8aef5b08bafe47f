/*
 * Shows one button of a panel and leads to the pages that change or delete it. The view holds only
 * the panel id and the button id and reads the button from the panel manager whenever it is drawn
 * or deleted, so it works on the stored state. The text form opens as a modal over the message,
 * while role, style and the way back go through the router; a deletion ends on the list of
 * buttons. The free functions at the top turn a button's values into display text and order.
 */
#include "bot/cogs/admin_panel_button_editor.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "bot/cogs/admin_panel_button_general_modal.hpp"
#include "bot/cogs/admin_panel_button_role.hpp"
#include "bot/cogs/admin_panel_button_style.hpp"
#include "bot/cogs/admin_panel_buttons.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

// An empty string counts as no emoji, just like an unset one, since the edit form passes an empty
// string when its field is cleared.
std::string button_emoji(const panels::PanelButton& button) {
  return button.emoji && !button.emoji->empty() ? *button.emoji : std::string("🔘");
}

// The id 0 stands for no role, which is what a newly created button starts with. An id of 123
// becomes "<@&123>", which Discord renders as a role mention.
std::string role_text(const panels::PanelButton& button) {
  return button.role_id == 0 ? std::string("Keine Rolle")
                             : "<@&" + std::to_string(button.role_id) + ">";
}

// Lowers the whole name first, so "PRIMARY" becomes "primary", then "P" plus "rimary". The first
// letter is taken as a code point and skipped by its size in bytes, so a letter of several bytes
// is not split. An empty style stays empty.
std::string style_title(std::string_view style) {
  const std::string lower = kit::unicode_lower(style);
  const std::string_view first = kit::truncate_code_points(lower, 1);
  return kit::unicode_upper(first) + lower.substr(first.size());
}

// Sorts its own copy, so the caller's list keeps its order. Buttons A, B, C with the orders 2, 1,
// 1 come out as B, C, A.
std::vector<panels::PanelButton> in_display_order(std::vector<panels::PanelButton> buttons) {
  std::stable_sort(buttons.begin(), buttons.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  return buttons;
}

AdminPanelButtonEditorView::AdminPanelButtonEditorView(std::string panel_id, std::string button_id)
    : panel_id_(std::move(panel_id)), button_id_(std::move(button_id)) {
  add_item(ui::KavoButton::make(
      {.label = "📝 Allgemein", .callback = [this](discord::Interaction& interaction) {
         // Sent directly instead of through the router, because Discord accepts a form only as the
         // first response to an interaction.
         interaction.response().send_modal(
             std::make_shared<ButtonGeneralModal>(panel_id_, button_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "🎭 Rolle", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction,
                     std::make_shared<AdminPanelButtonRoleView>(panel_id_, button_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "🎨 Stil", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction,
                     std::make_shared<AdminPanelButtonStyleView>(panel_id_, button_id_));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "🗑 Löschen", .callback = [this](discord::Interaction& interaction) {
         panels::PanelManager& manager = panels::panel_manager();
         // Fetched before the removal because the success notice needs the label, which can no
         // longer be looked up afterwards. A button that is already gone and a removal that
         // reports false get the same answer.
         const std::optional<panels::PanelButton> button =
             manager.get_button(panel_id_, button_id_);
         if (!button || !manager.remove_button(panel_id_, button_id_)) {
           return ui::notify.error(interaction, "Der Button existiert nicht mehr.");
         }
         router.open(interaction, std::make_shared<AdminPanelButtonsView>(panel_id_),
                     Notification::success("Button **" + button->label + "** wurde gelöscht."));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction, std::make_shared<AdminPanelButtonsView>(panel_id_));
       }}));
}

discord::Embed AdminPanelButtonEditorView::build_embed(const std::optional<discord::Guild>&) {
  const std::optional<panels::PanelButton> button =
      panels::panel_manager().get_button(panel_id_, button_id_);
  // The button can be deleted from another open page while this one still exists, so each drawing
  // has to expect that it is missing.
  if (!button) {
    return ui::KavoDrellEmbed::error("Button nicht gefunden",
                                     "Der gewünschte Button existiert nicht mehr.");
  }
  discord::Embed embed = ui::KavoDrellEmbed::info(
      shortened(button_emoji(*button) + " " + button->label, discord::limits::kEmbedTitle));
  const bool has_emoji = button->emoji && !button->emoji->empty();
  // The dash fills the field when there is no emoji, as Discord refuses an embed field with an
  // empty value.
  embed.add_field("😀 Emoji",
                  has_emoji ? shortened(*button->emoji, discord::limits::kEmbedFieldValue) : "—",
                  true);
  embed.add_field("🎭 Rolle",
                  button->role_id == 0 ? std::string("Nicht gesetzt") : role_text(*button), true);
  embed.add_field("🎨 Stil",
                  shortened(style_title(button->style), discord::limits::kEmbedFieldValue), true);
  embed.add_field("🔢 Reihenfolge", std::to_string(button->order), true);
  embed.add_field("🟢 Aktiv", button->enabled ? "Ja" : "Nein", true);
  return embed;
}

}  // namespace kd::bot::cogs
