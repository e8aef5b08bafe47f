/*
 * Creates a button in a panel from a form with a text and an optional emoji. on_submit hands the
 * stripped inputs to the panel manager and, if a button comes back, opens the editor under that
 * button's new id. The modal remembers only the panel id, since the button does not exist until
 * the submission.
 */
#include "bot/cogs/admin_panel_button_modal.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "bot/cogs/admin_panel_button_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/permissions/checks.hpp"
#include "bot/ui/notifications.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

PanelButtonModal::PanelButtonModal(std::string panel_id)
    : discord::Modal("🔘 Neuer Button"), panel_id_(std::move(panel_id)) {
  discord::TextInput label = discord::text_input(kButtonLabelInput, "Buttontext");
  label.required = true;
  label.max_length = kButtonLabelLength;
  label.placeholder = "z.B. Tierschutz";
  add_input(std::move(label));
  discord::TextInput emoji = discord::text_input(kButtonEmojiInput, "Emoji");
  emoji.required = false;
  emoji.max_length = kButtonEmojiLength;
  emoji.placeholder = "🐋";
  add_input(std::move(emoji));
}

void PanelButtonModal::on_submit(discord::Interaction& interaction) {
  // The level is checked before the inputs are read, so a role lost while the form was open stops
  // the creation. The check has already answered a refusal.
  if (!permissions::require_admin(interaction)) return;
  const std::string label = entered_text(*this, kButtonLabelInput);
  const std::string emoji = entered_text(*this, kButtonEmojiInput);
  std::optional<panels::PanelButton> button;
  try {
    // The 0 is the role id that the editor shows as not set. An empty emoji is turned into an
    // unset one, so a button without an emoji is created with no value instead of an empty text.
    button = panels::panel_manager().add_button(
        panel_id_, label, 0, emoji.empty() ? std::nullopt : std::optional<std::string>(emoji),
        std::string(panels::DEFAULT_STYLE));
  } catch (const std::exception&) {
    button.reset();  // the panel file could not be written
  }
  // Covers both a caught exception and a manager that returned no button; past this line
  // button->id can be read.
  if (!button) return ui::notify.error(interaction, "Button konnte nicht erstellt werden.");
  router.open(interaction, std::make_shared<AdminPanelButtonEditorView>(panel_id_, button->id),
              Notification::success("Button erstellt. Jetzt die Discord-Rolle auswählen."));
}

}  // namespace kd::bot::cogs
