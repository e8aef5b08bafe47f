#pragma once

// The base of the administration pages: a step that fails (an unreadable permission file, say)
// answers the administrator instead of leaving the click without any answer.

#include <exception>

#include "bot/ui/views.hpp"
#include "discord/components.hpp"
#include "discord/interaction.hpp"

namespace kd::bot::cogs {

class AdminPage : public ui::KavoDrellView {
 public:
  using ui::KavoDrellView::KavoDrellView;

  // Reports the failure as the base does, then sends its German text (a ValueError's) or a general
  // one as an ephemeral error notice.
  void on_error(discord::Interaction& interaction, const std::exception& error,
                discord::Item& item) override;
};

}  // namespace kd::bot::cogs
