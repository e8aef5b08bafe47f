#include "bot/cogs/admin_page.hpp"

#include <string>
#include <utility>

#include "bot/permissions/checks.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

std::string shortened(const std::string& text, std::size_t limit) {
  if (kit::code_point_length(text) <= limit) return text;
  if (limit == 0) return {};
  return std::string(kit::truncate_code_points(text, limit - 1)) + "…";
}

std::string fitted_lines(const std::vector<std::string>& lines, std::size_t limit) {
  std::string out;
  std::size_t length = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t separator = i == 0 ? 0 : 1;
    const std::size_t line_length = kit::code_point_length(lines[i]);
    // Room for this line and, unless it is the last, for the closing "…" line.
    const std::size_t closing = i + 1 < lines.size() ? 2 : 0;
    if (length + separator + line_length + closing > limit) {
      if (i > 0) out += "\n";
      out += "…";
      return out;
    }
    if (i > 0) out += "\n";
    out += lines[i];
    length += separator + line_length;
  }
  return out;
}

std::string entered_text(const discord::Modal& modal, const std::string& input_id) {
  const discord::TextInput* input = modal.input(input_id);
  return input ? std::string(kit::strip(input->value)) : std::string();
}

std::optional<std::string> prefilled(const std::string& value, int most) {
  if (value.empty() || most <= 0) return std::nullopt;
  return std::string(kit::truncate_code_points(value, static_cast<std::size_t>(most)));
}

void answer_if_unanswered(discord::Interaction& interaction, const std::string& text) {
  try {
    if (!interaction.is_answered()) {
      discord::MessagePayload payload(text);
      payload.ephemeral = true;
      interaction.response().send_message(std::move(payload));
    }
  } catch (const std::exception&) {
    // Discord no longer takes an answer; the console holds the report.
  }
}

bool AdminPage::interaction_check(discord::Interaction& interaction) {
  return permissions::require_admin(interaction);
}

void AdminPage::on_error(discord::Interaction& interaction, const std::exception& error,
                         discord::Item& item) {
  ui::KavoDrellView::on_error(interaction, error, item);
  // Only our own errors carry a sentence meant for people; anything else stays in the report.
  const bool ours = dynamic_cast<const kit::ValueError*>(&error) != nullptr;
  try {
    ui::notify.error(interaction, ours ? std::string(error.what())
                                       : "Es ist ein unerwarteter Fehler aufgetreten.");
  } catch (const std::exception&) {
    // The interaction can no longer be answered; the report above is all that remains.
  }
}

}  // namespace kd::bot::cogs
