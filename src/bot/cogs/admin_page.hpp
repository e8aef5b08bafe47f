#pragma once

// The base of the administration pages: a step that fails (an unreadable permission file, say)
// answers the administrator instead of leaving the click without any answer. The forms of the
// area ask for the level again on submission (require_admin), as a page does on every click.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bot/ui/views.hpp"
#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

// At most `limit` code points (a limit of Discord's); a cut text ends in "…".
std::string shortened(const std::string& text, std::size_t limit);
// The lines one below the other, as many as fit in `limit` code points; when some are left out,
// the last line is "…".
std::string fitted_lines(const std::vector<std::string>& lines, std::size_t limit);
// Answers an interaction that is still unanswered with an ephemeral `text`; a step that failed
// after its answer leaves the answer as it is.
void answer_if_unanswered(discord::Interaction& interaction, const std::string& text);
// What was entered into an input of a submitted form, without surrounding blanks.
std::string entered_text(const discord::Modal& modal, const std::string& input_id);
// The value a form input starts with: none for an empty one, and at most `most` code points, as
// Discord opens no form whose value is longer than its input allows.
std::optional<std::string> prefilled(const std::string& value, int most);

class AdminPage : public ui::KavoDrellView {
 public:
  using ui::KavoDrellView::KavoDrellView;

  // Every click asks for the administrator level again: a role taken away ends the access to an
  // open page at once, and the refused click is answered with the ephemeral refusal.
  bool interaction_check(discord::Interaction& interaction) override;

  // Reports the failure as the base does, then sends its German text (a ValueError's) or a general
  // one as an ephemeral error notice.
  void on_error(discord::Interaction& interaction, const std::exception& error,
                discord::Item& item) override;
};

}  // namespace kd::bot::cogs
