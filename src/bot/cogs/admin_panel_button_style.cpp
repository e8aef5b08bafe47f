/*
 * Lets a new style be chosen for one panel button. The constructor makes one component per row of
 * a fixed table; a click writes that row's style through the panel manager and opens the button's
 * editor with a success notice. The page keeps just the two ids, so the embed and the clicks look
 * the button up at the time they run.
 */
#include "bot/cogs/admin_panel_button_style.hpp"

#include <memory>
#include <utility>

#include "bot/cogs/admin_panel_button_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/components.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

namespace {

// `style` is the text handed to the panel manager, while `shown` is the look of the component on
// this page, so that a choice previews itself.
struct StyleChoice {
  const char* label;
  const char* style;
  discord::ButtonStyle shown;
};

constexpr StyleChoice kStyles[] = {
    {"🔵 Primary", "primary", discord::ButtonStyle::primary},
    {"⚪ Secondary", "secondary", discord::ButtonStyle::secondary},
    {"🟢 Success", "success", discord::ButtonStyle::success},
    {"🔴 Danger", "danger", discord::ButtonStyle::danger},
};

}  // namespace

AdminPanelButtonStyleView::AdminPanelButtonStyleView(std::string panel_id, std::string button_id)
    : panel_id_(std::move(panel_id)), button_id_(std::move(button_id)) {
  for (const StyleChoice& choice : kStyles) {
    // The callback runs long after the loop has ended, so it owns a copy of the style text and
    // reaches the ids through `this`.
    add_item(ui::KavoButton::make(
        {.label = choice.label,
         .style = choice.shown,
         .callback = [this, style = std::string(choice.style)](discord::Interaction& interaction) {
           // A false result is taken as a button deleted while the page was open; the page stays
           // and just the error is shown.
           if (!panels::panel_manager().update_button(panel_id_, button_id_, {.style = style})) {
             return ui::notify.error(interaction, "Der Button existiert nicht mehr.");
           }
           router.open(
               interaction, std::make_shared<AdminPanelButtonEditorView>(panel_id_, button_id_),
               Notification::success("Buttonstil auf **" + style_title(style) + "** geändert."));
         }}));
  }
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .callback = [this](discord::Interaction& interaction) {
         router.open(interaction,
                     std::make_shared<AdminPanelButtonEditorView>(panel_id_, button_id_));
       }}));
}

discord::Embed AdminPanelButtonStyleView::build_embed(const std::optional<discord::Guild>&) {
  const std::optional<panels::PanelButton> button =
      panels::panel_manager().get_button(panel_id_, button_id_);
  if (!button) return ui::KavoDrellEmbed::info("🎨 Buttonstil");
  return ui::KavoDrellEmbed::info("🎨 Buttonstil",
                                  "Button: **" + button->label + "**\n\nAktueller Stil: **" +
                                      style_title(button->style) + "**\n\nWähle einen neuen Stil.");
}

}  // namespace kd::bot::cogs
