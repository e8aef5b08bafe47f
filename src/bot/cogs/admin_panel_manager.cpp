/*
 * Lists the stored panels by name and opens the editor of the one clicked. The constructor takes a
 * sorted copy of the panels, makes the open buttons from its beginning, and keeps it for
 * build_embed, so the buttons follow the order of the lines. Panels created or renamed later
 * appear when a new page is made.
 */
#include "bot/cogs/admin_panel_manager.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "bot/cogs/admin_panel_editor.hpp"
#include "bot/cogs/admin_rolepanels.hpp"
#include "bot/navigation/router.hpp"
#include "bot/panels/manager.hpp"
#include "bot/ui/embed.hpp"
#include "discord/components.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

using navigation::router;

namespace {

// Sorted by their lower-case names, each folded once.
std::vector<panels::Panel> sorted_by_name(std::vector<panels::Panel> panels) {
  // Each key pairs a folded name with the index of its panel, so sorting moves these small pairs
  // and not whole panels.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(panels.size());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    keys.emplace_back(kit::unicode_lower(panels[i].name), i);
  }
  // Equal names keep their given order: "beta", "Alpha", "ALPHA" give the keys (beta, 0), (alpha,
  // 1), (alpha, 2) and come out as 1, 2, 0.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<panels::Panel> out;
  out.reserve(panels.size());
  // The indices refer to the unsorted vector, which must stay untouched until here; each occurs
  // once, so no panel is moved from twice.
  for (const auto& key : keys) out.push_back(std::move(panels[key.second]));
  return out;
}

}  // namespace

// The callback holds its own copy of the id: the base class is built before panel_id_, and the
// panel passed in need not outlive the constructor.
PanelOpenButton::PanelOpenButton(const panels::Panel& panel)
    : ui::KavoButton({.label = shortened(panel.name, discord::limits::kButtonLabel),
                      .style = discord::ButtonStyle::primary,
                      .callback =
                          [id = panel.id](discord::Interaction& interaction) {
                            router.open(interaction, std::make_shared<AdminPanelEditorView>(id));
                          }}),
      panel_id_(panel.id) {}

AdminPanelManagerView::AdminPanelManagerView()
    : panels_(sorted_by_name(panels::panel_manager().get_panels())) {
  for (std::size_t i = 0; i < panels_.size() && i < kListedPanelButtons; ++i) {
    add_item(std::make_shared<PanelOpenButton>(panels_[i]));
  }
  add_item(
      ui::KavoButton::make({.label = "⬅ Zurück", .callback = [](discord::Interaction& interaction) {
                              router.open(interaction, std::make_shared<AdminRolePanelsView>());
                            }}));
}

discord::Embed AdminPanelManagerView::build_embed(const std::optional<discord::Guild>&) {
  if (panels_.empty()) {
    return ui::KavoDrellEmbed::info("📂 Panels verwalten", "Es wurden noch keine Panels erstellt.");
  }
  std::vector<std::string> lines;
  lines.reserve(panels_.size());
  for (const panels::Panel& panel : panels_) {
    // The first sign tells a panel with a published message on record from one without.
    lines.push_back(std::string(panel.published_message ? "📤" : "📝") + " **" + panel.name +
                    "** • " + std::to_string(panel.buttons.size()) + " Button(s)");
  }
  return ui::KavoDrellEmbed::info("📂 Panels verwalten",
                                  fitted_lines(lines, discord::limits::kEmbedDescription),
                                  std::to_string(panels_.size()) + " Panel(s)");
}

}  // namespace kd::bot::cogs
