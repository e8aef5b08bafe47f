/*
 * Edits the text and emoji of an existing button through a form. The constructor fills the inputs
 * from the stored button; on_submit reads them back under the same input ids, writes them through
 * the panel manager and redraws the editor page. Between the two only the ids are kept, so the
 * submission applies to whatever is stored by then.
 */
#include "bot/cogs/admin_panel_button_general_modal.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "bot/cogs/admin_page.hpp"
#include "bot/cogs/admin_panel_button_editor.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/permissions/checks.hpp"
#include "bot/ui/notifications.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

ButtonGeneralModal::ButtonGeneralModal(std::string panel_id, std::string button_id)
    : discord::Modal("📝 Button bearbeiten"),
      panel_id_(std::move(panel_id)),
      button_id_(std::move(button_id)) {
  const std::optional<panels::PanelButton> button =
      panels::panel_manager().get_button(panel_id_, button_id_);
  discord::TextInput label = discord::text_input(kButtonLabelInput, "Buttontext");
  label.required = true;
  label.max_length = kButtonLabelLength;
  if (button) label.default_value = prefilled(button->label, kButtonLabelLength);
  add_input(std::move(label));
  discord::TextInput emoji = discord::text_input(kButtonEmojiInput, "Emoji");
  emoji.required = false;
  emoji.max_length = kButtonEmojiLength;
  // An unset emoji becomes an empty string, for which prefilled returns no default, so the field
  // simply starts blank.
  if (button) emoji.default_value = prefilled(button->emoji.value_or(""), kButtonEmojiLength);
  add_input(std::move(emoji));
}

void ButtonGeneralModal::on_submit(discord::Interaction& interaction) {
  // A modal is not an AdminPage and has no interaction_check of its own here, so the level is
  // asked for explicitly. A refusal is answered by the check itself, hence the bare return.
  if (!permissions::require_admin(interaction)) return;
  const std::string label = entered_text(*this, kButtonLabelInput);
  const std::string emoji = entered_text(*this, kButtonEmojiInput);
  // A required input can still hold only blanks; entered_text strips "   " to an empty string,
  // which is caught here before anything is written.
  if (label.empty()) return ui::notify.warning(interaction, "Bitte gib einen Buttontext ein.");
  bool changed = false;
  try {
    // A cleared emoji is passed as an empty string, which the display helpers read as no emoji.
    changed = panels::panel_manager().update_button(panel_id_, button_id_,
                                                    {.label = label, .emoji = emoji});
  } catch (const std::exception&) {
    changed = false;  // the panel file could not be written
  }
  // A false result and an exception meet here, so either way the interaction gets exactly one
  // error notice and the page stays as it was.
  if (!changed) {
    return ui::notify.error(interaction, "Der Button konnte nicht aktualisiert werden.");
  }
  router.refresh(interaction, std::make_shared<AdminPanelButtonEditorView>(panel_id_, button_id_),
                 Notification::success("Button erfolgreich aktualisiert."));
}

}  // namespace kd::bot::cogs
