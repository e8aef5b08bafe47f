#pragma once

// Clicks on the buttons of published role panels. No view answers them: they work on messages of
// any earlier run, as long as the button exists in the panel file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "discord/interaction.hpp"
#include "discord/models.hpp"

namespace kd::bot::interactions {

// Where a click finds the role of a panel button, by the button's id.
class RolePanelButtons {
 public:
  virtual ~RolePanelButtons() = default;
  // The role of the first button with this id across all panels (0 while none is assigned), or
  // none when no panel holds such a button. Whether panel or button are enabled does not matter.
  virtual std::optional<discord::Snowflake> role_of(std::string_view button_id) const = 0;
};

class RolePanelInteraction final {
 public:
  static constexpr std::string_view PREFIX = "rolepanel:";
  static constexpr std::string_view REASON = "KavoDrell Rollenpanel";

  // Without `buttons` no button exists.
  explicit RolePanelInteraction(std::shared_ptr<const RolePanelButtons> buttons)
      : buttons_(std::move(buttons)) {}

  // Gives or takes the button's role for the clicking member and answers ephemerally. A role
  // change that Discord refuses leaves the click unanswered; the error reaches the caller.
  void handle(discord::Interaction& interaction) const;

 private:
  std::shared_ptr<const RolePanelButtons> buttons_;
};

}  // namespace kd::bot::interactions
