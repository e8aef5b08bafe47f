#pragma once

// The role panels in memory: the only way in which the bot reads or changes them. Every change
// writes the whole panel file before it returns; an operation that finds no panel or button
// changes and writes nothing. A save that fails throws and leaves the change in memory, so the
// next successful save brings it to the file.
//
// No lock: the bot uses the manager on its event loop only, where operations never interleave.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/interactions/role_panel.hpp"
#include "bot/panels/models.hpp"
#include "bot/panels/storage.hpp"
#include "discord/models.hpp"

namespace kd::bot::panels {

// The optional arguments of update_button; an absent one leaves its field as it is.
struct ButtonChanges {
  // Stored without surrounding blanks.
  std::optional<std::string> label = std::nullopt;
  // Stored without surrounding blanks; a blank one clears the emoji.
  std::optional<std::string> emoji = std::nullopt;
  std::optional<discord::Snowflake> role_id = std::nullopt;
  // Any text; unknown styles are shown as primary.
  std::optional<std::string> style = std::nullopt;
  std::optional<bool> enabled = std::nullopt;
  // Set as given: the other buttons are not renumbered.
  std::optional<std::int64_t> order = std::nullopt;
};

class PanelManager final {
 public:
  // Reads all panels once; a file that does not load makes the construction fail.
  explicit PanelManager(PanelStorage storage = PanelStorage::standard());

  void save() const;

  // Copies of the records, in the order of the file (new panels at the end).
  std::vector<Panel> get_panels() const;
  std::optional<Panel> get_panel(std::string_view panel_id) const;
  // Whether some panel is named `name`, without regard to case and surrounding blanks.
  bool panel_exists(std::string_view name) const;

  // A panel with a fresh id, the texts exactly as given and everything else at its default.
  Panel create_panel(std::string name, std::string description);
  // A published message of the panel stays in Discord.
  bool delete_panel(std::string_view panel_id);
  // Stores both texts without surrounding blanks.
  bool update_general(std::string_view panel_id, std::string_view name,
                      std::string_view description);
  // ValueError for a colour beyond 24 bits, before anything changes.
  bool set_color(std::string_view panel_id, std::uint32_t color);
  bool set_image(std::string_view panel_id, std::optional<std::string> image);
  bool set_thumbnail(std::string_view panel_id, std::optional<std::string> thumbnail);
  bool set_footer(std::string_view panel_id, std::string footer);

  std::optional<PanelButton> get_button(std::string_view panel_id,
                                        std::string_view button_id) const;
  // The first button with this id, panels in file order and each panel's buttons in list order.
  std::optional<PanelButton> get_button_by_id(std::string_view button_id) const;
  // A new enabled button with a fresh id at the end of the list, numbered the panel's count of
  // buttons plus one; none when there is no such panel.
  std::optional<PanelButton> add_button(std::string_view panel_id, std::string label,
                                        discord::Snowflake role_id,
                                        std::optional<std::string> emoji = std::nullopt,
                                        std::string style = std::string(DEFAULT_STYLE));
  // Saves also when no change is given.
  bool update_button(std::string_view panel_id, std::string_view button_id,
                     const ButtonChanges& changes = {});
  // Renumbers the rest 1, 2, 3 ... in their display order, which becomes their list order.
  bool remove_button(std::string_view panel_id, std::string_view button_id);
  bool set_published(std::string_view panel_id, discord::Snowflake channel_id,
                     discord::Snowflake message_id);

 private:
  Panel* find(std::string_view panel_id);
  const Panel* find(std::string_view panel_id) const;

  PanelStorage storage_;
  PanelMap panels_;
};

// The one manager of the process over the standard panels.json, made at the first call: the bot
// makes it while its extensions load, so a file that does not load stops the start with its
// error (and the next call tries again). It outlives the runs of the bot: a restart by the host
// keeps its panels and does not read the file again.
PanelManager& panel_manager();
// Drops the process-wide manager, so the next call reads the file anew. For tests only.
void reset_panel_manager();

// The role-panel click's lookup of a button's role, through the process-wide manager.
class PanelManagerButtons final : public interactions::RolePanelButtons {
 public:
  std::optional<discord::Snowflake> role_of(std::string_view button_id) const override;
};

}  // namespace kd::bot::panels
