/*
 * Turns a set of named options into a button and sends each click to its stored callback, or to
 * the base class when it has none.
 */
#include "bot/ui/buttons.hpp"

namespace kd::bot::ui {

void KavoButton::Callback::operator()(discord::Interaction& interaction, KavoButton& button) const {
  if (with_button_) {
    with_button_(interaction, button);
  } else if (plain_) {
    plain_(interaction);
  }
}

KavoButton::KavoButton(Options options)
    : discord::Button(), data(std::move(options.data)), on_click_(std::move(options.callback)) {
  label = std::move(options.label);
  emoji = std::move(options.emoji);
  // A url overrides the requested style: a button given both danger and a url becomes a link
  // button.
  style = options.url ? discord::ButtonStyle::link : options.style;
  disabled = options.disabled;
  row = options.row;
  url = std::move(options.url);
  custom_id = std::move(options.custom_id);
  // Stays false for an empty id, which marks the id as not chosen by the caller.
  custom_id_set = !custom_id.empty();
}

void KavoButton::on_interaction(discord::Interaction& interaction) {
  if (on_click_) {
    on_click_(interaction, *this);
    return;
  }
  discord::Button::on_interaction(interaction);
}

}  // namespace kd::bot::ui
