#pragma once

// The two records of a role panel. A panel is an embed with buttons; each button gives the member
// who presses it one Discord role, or takes it away again. Both are plain values: the manager owns
// the stored ones and hands out copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/ui/embed.hpp"
#include "discord/models.hpp"

namespace kd::bot::panels {

inline constexpr std::string_view DEFAULT_STYLE = "primary";
inline constexpr std::uint32_t DEFAULT_COLOR = 5793266;  // 0x5865F2
inline constexpr std::uint32_t MAX_COLOR = 0xFFFFFF;     // 24-bit RGB
inline constexpr std::string_view DEFAULT_FOOTER = ui::KavoDrellEmbed::FOOTER;

struct PanelButton {
  std::string id;  // unique over all panels: a click finds its button by this id alone
  std::string label;
  discord::Snowflake role_id = 0;    // 0: no role chosen yet
  std::optional<std::string> emoji;  // none and "" both mean no emoji
  // primary, secondary, success or danger; any other text is shown as primary.
  std::string style = std::string(DEFAULT_STYLE);
  std::int64_t order = 0;  // position of display, ascending
  bool enabled = true;     // a disabled button is left out of the published message

  bool operator==(const PanelButton&) const = default;
};

struct Panel {
  std::string id;
  std::string name;
  std::string description;
  std::vector<PanelButton> buttons;  // in the order of adding; `order` decides the display
  std::uint32_t color = DEFAULT_COLOR;
  std::optional<std::string> image;  // a web address or "media:" and a file id; "" means none
  std::optional<std::string> thumbnail;
  std::string footer = std::string(DEFAULT_FOOTER);     // "" means no footer
  std::optional<discord::Snowflake> published_message;  // the newest publication
  std::optional<discord::Snowflake> published_channel;
  bool enabled = true;  // a status for the editors; publishing and clicks ignore it

  bool operator==(const Panel&) const = default;
};

}  // namespace kd::bot::panels
