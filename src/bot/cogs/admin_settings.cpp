/*
 * Leads from the list of settings to one setting, then to its input form and back with the stored
 * result. The pages pass on only a setting's id and look it up in the registry when they are drawn
 * or clicked, so they show current values. Embeds take their text from shown_value, which masks
 * secrets; the form reads the raw value and therefore has its own check for them. Saving ends with
 * a newly built editor page.
 */
#include "bot/cogs/admin_settings.hpp"

#include <any>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "bot/cogs/admin_dashboard.hpp"
#include "bot/cogs/settings_values.hpp"
#include "bot/navigation/router.hpp"
#include "bot/permissions/checks.hpp"
#include "bot/ui/buttons.hpp"
#include "bot/ui/embed.hpp"
#include "bot/ui/notifications.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

using navigation::Notification;
using navigation::router;

namespace {

constexpr const char* kInput = "value";

}  // namespace

std::string shown_value(const core::Setting& setting) {
  const std::string value = value_text(setting);
  if (core::SettingsRegistry::is_secret(setting.id)) {
    // The mask has a fixed length, so it tells that a secret is set but not how long it is.
    return value.empty() ? std::string() : std::string(kSecretMask);
  }
  return value;
}

AdminSettingsView::AdminSettingsView() {
  for (const core::Setting* setting : core::settings_registry().all()) {
    add_item(ui::KavoButton::make({.label = setting->name,
                                   .callback =
                                       [](discord::Interaction& i, ui::KavoButton& button) {
                                         // The id travels in the button's data, which keeps the
                                         // callback free of captures. any_cast needs exactly a
                                         // std::string there; another type would throw
                                         // std::bad_any_cast.
                                         router.open(i,
                                                     std::make_shared<AdminSettingEditorView>(
                                                         std::any_cast<std::string>(button.data)));
                                       },
                                   .data = setting->id}));
  }
  add_item(ui::KavoButton::make({.label = "⬅ Zurück", .callback = &back_to_dashboard}));
}

discord::Embed AdminSettingsView::build_embed(const std::optional<discord::Guild>&) {
  const auto all = core::settings_registry().all();
  std::string description = "Hier können globale Einstellungen von KavoDrell Core geändert werden.";
  // Lengths are counted in code points, not bytes: an umlaut takes two bytes in UTF-8 but one
  // place in the limit.
  std::size_t length = kit::code_point_length(description);
  for (const core::Setting* setting : all) {
    const std::string entry = "\n\n**" + setting->name + "**\n" + setting->description + "\n`" +
                              shortened(shown_value(*setting), kListedValueLength) + "`";
    // The 3 in the check below keeps room for the closing "\n\n…", two line breaks and one
    // character. With 3900 used and an entry of 194, 3900 + 194 + 3 = 4097 passes 4096, so the
    // entry is dropped and the text ends at 3903.
    const std::size_t entry_length = kit::code_point_length(entry);
    // Registered settings beyond the limit are left out; their own pages still show them.
    if (length + entry_length + 3 > discord::limits::kEmbedDescription) {
      description += "\n\n…";
      break;
    }
    description += entry;
    length += entry_length;
  }
  // The total covers all registered settings, including those the loop left out.
  return ui::KavoDrellEmbed::info("⚙ Einstellungen", std::move(description),
                                  std::to_string(all.size()) + " Einstellungen");
}

AdminSettingEditorView::AdminSettingEditorView(std::string setting_id)
    : setting_id_(std::move(setting_id)) {
  add_item(ui::KavoButton::make(
      {.label = "✏ Bearbeiten", .callback = [this](discord::Interaction& i, ui::KavoButton&) {
         const core::Setting* setting = core::settings_registry().get(setting_id_);
         if (setting == nullptr) return ui::notify.error(i, "Einstellung nicht gefunden.");
         i.response().send_modal(std::make_shared<AdminSettingModal>(*setting));
       }}));
  add_item(ui::KavoButton::make(
      {.label = "⬅ Zurück", .callback = [](discord::Interaction& i, ui::KavoButton&) {
         router.open(i, std::make_shared<AdminSettingsView>());
       }}));
}

discord::Embed AdminSettingEditorView::build_embed(const std::optional<discord::Guild>&) {
  const core::Setting* setting = core::settings_registry().get(setting_id_);
  // An id the registry does not know gives an error page instead of a null dereference.
  if (setting == nullptr) {
    return ui::KavoDrellEmbed::error("⚙ Einstellungen", "Einstellung nicht gefunden.");
  }
  const std::string head = setting->description + "\n\n**Aktueller Wert:**\n```\n";
  const std::string tail = "\n```";
  // A value of 4000 characters and its description may pass Discord's 4096.
  const std::size_t used = kit::code_point_length(head) + kit::code_point_length(tail);
  // The subtraction is unsigned and would wrap around if head and tail filled the limit. With used
  // = 300 the value gets 4096 - 300 = 3796 characters; from used = 4095 on it gets 1.
  const std::size_t room =
      used + 1 < discord::limits::kEmbedDescription ? discord::limits::kEmbedDescription - used : 1;
  return ui::KavoDrellEmbed::info("⚙ " + setting->name,
                                  head + shortened(shown_value(*setting), room) + tail);
}

AdminSettingModal::AdminSettingModal(const core::Setting& setting)
    : discord::Modal("⚙ " + setting.name), setting_id_(setting.id) {
  discord::TextInput input =
      discord::text_input(kInput, setting.name, discord::TextInputStyle::paragraph);
  input.required = true;
  input.max_length = static_cast<int>(discord::limits::kTextInputValue);
  // A secret is never sent back to Discord, not even into the form.
  if (!core::SettingsRegistry::is_secret(setting.id)) {
    input.default_value =
        prefilled(value_text(setting), static_cast<int>(discord::limits::kTextInputValue));
  }
  add_input(std::move(input));
}

void AdminSettingModal::on_submit(discord::Interaction& interaction) {
  // Rights are checked again on submission, since they may have changed while the form was open. A
  // refusal stores nothing.
  if (!permissions::require_admin(interaction)) return;
  const discord::TextInput* entered = input(kInput);
  // A missing input counts as empty text, and text made only of blanks becomes empty as well.
  const std::string value(kit::strip(entered ? entered->value : std::string()));
  try {
    store_settings({{setting_id_, value}});
  } catch (const std::exception&) {
    // Returning here skips the redraw, so no success message can follow a failed save.
    return ui::notify.error(interaction, "Die Einstellung konnte nicht gespeichert werden.");
  }
  // The new page reads the setting again, so it shows what was stored and not what was typed.
  router.refresh(interaction, std::make_shared<AdminSettingEditorView>(setting_id_),
                 Notification::success("Einstellung erfolgreich gespeichert."));
}

}  // namespace kd::bot::cogs
