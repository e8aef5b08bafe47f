/*
 * Keeps the panels in a list loaded at construction and works on that copy in memory. A change to
 * an existing panel looks up its record by linear search, edits it in place, writes the whole list
 * through the storage and returns a success value; a failed lookup returns before the write.
 * Readers get copies, so edits to a returned record do not reach the list. The pointers used
 * inside point into vectors and hold until the next insertion or removal there. A mutex covers the
 * creation and reset of the process-wide manager, not the work done through it.
 */
#include "bot/panels/manager.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"

namespace kd::bot::panels {

namespace {

// The panel under `panel_id`, const or not as the map is; null when there is none.
template <typename Map>
auto find_panel(Map& panels, std::string_view panel_id) -> decltype(&panels.front().second) {
  // The front() in the return type is an unevaluated type expression, so an empty map is fine and
  // falls through to null.
  for (auto& entry : panels) {
    if (entry.first == panel_id) return &entry.second;
  }
  return nullptr;
}

// The button within one panel, const or not as the panel is. The pointer goes into panel.buttons,
// so adding or removing a button there invalidates it.
template <typename P>
auto find_button(P& panel, std::string_view button_id) -> decltype(&panel.buttons.front()) {
  for (auto& button : panel.buttons) {
    if (button.id == button_id) return &button;
  }
  return nullptr;
}

// A function-local static is built at the first call, even when several threads arrive together.
std::mutex& holder_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Null until panel_manager fills it. Callers lock holder_mutex before they touch it.
std::unique_ptr<PanelManager>& holder() {
  static std::unique_ptr<PanelManager> manager;
  return manager;
}

}  // namespace

// storage_ is declared before panels_ and so is ready when load() runs; swapping the two members
// would call load() on an unbuilt storage.
PanelManager::PanelManager(PanelStorage storage)
    : storage_(std::move(storage)), panels_(storage_.load()) {}

void PanelManager::save() const { storage_.save(panels_); }

Panel* PanelManager::find(std::string_view panel_id) { return find_panel(panels_, panel_id); }

const Panel* PanelManager::find(std::string_view panel_id) const {
  return find_panel(panels_, panel_id);
}

std::vector<Panel> PanelManager::get_panels() const {
  std::vector<Panel> out;
  out.reserve(panels_.size());
  for (const auto& entry : panels_) out.push_back(entry.second);
  return out;
}

std::optional<Panel> PanelManager::get_panel(std::string_view panel_id) const {
  const Panel* panel = find(panel_id);
  if (panel == nullptr) return std::nullopt;
  return *panel;
}

bool PanelManager::panel_exists(std::string_view name) const {
  // The wanted name is normalised once, before the search: " Rollen " finds a panel stored as
  // "ROLLEN".
  const std::string wanted = kit::unicode_lower(kit::strip(name));
  return std::any_of(panels_.begin(), panels_.end(), [&](const auto& entry) {
    return kit::unicode_lower(entry.second.name) == wanted;
  });
}

Panel PanelManager::create_panel(std::string name, std::string description) {
  Panel panel;
  panel.id = kit::uuid4();
  panel.name = std::move(name);
  panel.description = std::move(description);
  // The id serves as key and as field, and the map takes a copy, because panel is still needed for
  // the return value.
  panels_.emplace_back(panel.id, panel);
  save();
  return panel;
}

bool PanelManager::delete_panel(std::string_view panel_id) {
  const auto it = std::find_if(panels_.begin(), panels_.end(),
                               [&](const auto& entry) { return entry.first == panel_id; });
  if (it == panels_.end()) return false;
  // Erasing moves the later panels up by one and keeps their order, which is also the order of the
  // next file.
  panels_.erase(it);
  save();
  return true;
}

bool PanelManager::update_general(std::string_view panel_id, std::string_view name,
                                  std::string_view description) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  // strip yields a view into the caller's text, so the record needs a string of its own.
  panel->name = std::string(kit::strip(name));
  panel->description = std::string(kit::strip(description));
  save();
  return true;
}

bool PanelManager::set_color(std::string_view panel_id, std::uint32_t color) {
  // Checked before the lookup, so a colour too large throws even for an unknown panel. 16777215
  // passes and 16777216 does not; the loader applies the same limit, so a larger stored value
  // would make the file unreadable at the next start.
  if (color > MAX_COLOR) {
    throw kit::ValueError("Die Farbe eines Panels liegt zwischen 0 und 16777215.");
  }
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  panel->color = color;
  save();
  return true;
}

bool PanelManager::set_image(std::string_view panel_id, std::optional<std::string> image) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  // An absent image clears the field, which the file then holds as null.
  panel->image = std::move(image);
  save();
  return true;
}

bool PanelManager::set_thumbnail(std::string_view panel_id, std::optional<std::string> thumbnail) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  panel->thumbnail = std::move(thumbnail);
  save();
  return true;
}

bool PanelManager::set_footer(std::string_view panel_id, std::string footer) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  panel->footer = std::move(footer);
  save();
  return true;
}

std::optional<PanelButton> PanelManager::get_button(std::string_view panel_id,
                                                    std::string_view button_id) const {
  const Panel* panel = find(panel_id);
  // A missing panel and a missing button give the caller the same empty result.
  if (panel == nullptr) return std::nullopt;
  const PanelButton* button = find_button(*panel, button_id);
  if (button == nullptr) return std::nullopt;
  return *button;
}

std::optional<PanelButton> PanelManager::get_button_by_id(std::string_view button_id) const {
  for (const auto& entry : panels_) {
    for (const PanelButton& button : entry.second.buttons) {
      if (button.id == button_id) return button;
    }
  }
  return std::nullopt;
}

std::optional<PanelButton> PanelManager::add_button(std::string_view panel_id, std::string label,
                                                    discord::Snowflake role_id,
                                                    std::optional<std::string> emoji,
                                                    std::string style) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return std::nullopt;
  PanelButton button;
  button.id = kit::uuid4();
  button.label = std::move(label);
  button.role_id = role_id;
  button.emoji = std::move(emoji);
  button.style = std::move(style);
  // With three buttons the new one gets 4. It is a count and not the highest order plus one: if
  // update_button has set the orders to 1, 2 and 10, the new button is displayed before the 10.
  button.order = static_cast<std::int64_t>(panel->buttons.size()) + 1;
  button.enabled = true;
  // Stores a copy, since the button is returned below. The vector may reallocate, but panel stays
  // valid because panels_ itself is unchanged.
  panel->buttons.push_back(button);
  save();
  return button;
}

bool PanelManager::update_button(std::string_view panel_id, std::string_view button_id,
                                 const ButtonChanges& changes) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  PanelButton* button = find_button(*panel, button_id);
  if (button == nullptr) return false;
  if (changes.label) button->label = std::string(kit::strip(*changes.label));
  if (changes.emoji) {
    const std::string_view emoji = kit::strip(*changes.emoji);
    // Text of blanks becomes no emoji, so clearing differs from leaving changes.emoji absent,
    // which keeps the old one.
    button->emoji = emoji.empty() ? std::nullopt : std::optional<std::string>(emoji);
  }
  if (changes.role_id) button->role_id = *changes.role_id;
  if (changes.style) button->style = *changes.style;
  // This tests whether a value was given, not the value itself, so an explicit false is applied;
  // the same holds for an order or role id of 0.
  if (changes.enabled) button->enabled = *changes.enabled;
  if (changes.order) button->order = *changes.order;
  save();
  return true;
}

bool PanelManager::remove_button(std::string_view panel_id, std::string_view button_id) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  auto& buttons = panel->buttons;
  const auto it = std::find_if(buttons.begin(), buttons.end(),
                               [&](const PanelButton& button) { return button.id == button_id; });
  if (it == buttons.end()) return false;
  buttons.erase(it);
  // Sorting comes before numbering so that the display order survives. Stability lets equal orders
  // keep their list positions: remaining orders 5, 2, 2 put the two 2s first, as they stood, and
  // the three become 1, 2, 3.
  std::stable_sort(buttons.begin(), buttons.end(),
                   [](const PanelButton& a, const PanelButton& b) { return a.order < b.order; });
  std::int64_t order = 0;
  for (PanelButton& button : buttons) button.order = ++order;
  save();
  return true;
}

bool PanelManager::set_published(std::string_view panel_id, discord::Snowflake channel_id,
                                 discord::Snowflake message_id) {
  Panel* panel = find(panel_id);
  if (panel == nullptr) return false;
  // Channel and message are replaced together, so the stored pair belongs to one publication.
  panel->published_channel = channel_id;
  panel->published_message = message_id;
  save();
  return true;
}

PanelManager& panel_manager() {
  std::lock_guard lock(holder_mutex());
  // The assignment happens after construction succeeds, so a throwing constructor leaves the
  // holder empty and the lock is released.
  if (!holder()) holder() = std::make_unique<PanelManager>();
  return *holder();
}

void reset_panel_manager() {
  std::lock_guard lock(holder_mutex());
  // References obtained earlier from panel_manager() dangle after this.
  holder().reset();
}

std::optional<discord::Snowflake> PanelManagerButtons::role_of(std::string_view button_id) const {
  const std::optional<PanelButton> button = panel_manager().get_button_by_id(button_id);
  // None means that no button has this id; a button without a chosen role yields 0 instead.
  if (!button) return std::nullopt;
  return button->role_id;
}

}  // namespace kd::bot::panels
